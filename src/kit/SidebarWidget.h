#pragma once

#include <QList>
#include <QWidget>
#include <functional>

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace Panelcraft {

// The navigation list shown in the drawer: a heading and one entry per
// destination, each with the action its click runs.
class SidebarWidget : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    explicit SidebarWidget(QWidget *parent = nullptr);

    void setTitle(const QString &text);
    QString title() const;
    void addItem(const QString &text, Action action);
    int count() const;
    QListWidget *list() const { return m_list; }

public slots:
    // Runs the row's action, when it has one, then announces the row.
    void onItemClicked(QListWidgetItem *item);

signals:
    void itemActivated(int index);

private:
    QLabel *m_title = nullptr;
    QListWidget *m_list = nullptr;
    QList<Action> m_actions;
};

} // namespace Panelcraft
