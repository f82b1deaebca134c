#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QStackedWidget;

namespace bw {

// The drill-down container of the learning area: the learning home at the
// bottom, every page opened from it pushed on top with a title. Pushed pages
// belong to the stack and are deleted (later, from the event loop) when popped.
class PageStack : public QWidget {
    Q_OBJECT
public:
    explicit PageStack(QWidget *parent = nullptr);

    void push(QWidget *page, const QString &title);
    // Removes the top page; the bottom page is never popped.
    void pop();

    int depth() const { return int(m_pages.size()); }
    QString currentTitle() const { return m_title; }
    QWidget *currentPage() const { return m_pages.isEmpty() ? nullptr : m_pages.last(); }

signals:
    void titleChanged(const QString &title);
    void backAvailableChanged(bool available);

private:
    void announce();

    QStackedWidget *m_stack = nullptr;
    QList<QWidget *> m_pages;
    QString m_title;
};

} // namespace bw
