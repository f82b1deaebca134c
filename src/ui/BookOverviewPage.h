#pragma once

#include <QWidget>

class QLabel;
class QTreeWidget;

namespace bw {

struct AppContext;

// The signed-in account's books as a tree of books, units and lessons: the
// root of the learning area until the learning home arrives.
class BookOverviewPage : public QWidget {
    Q_OBJECT
public:
    explicit BookOverviewPage(AppContext *context, QWidget *parent = nullptr);

    // Fetches the books from the server again.
    void reload();

signals:
    // The user asked to edit the books on the management page.
    void managementRequested();

private:
    void rebuildTree();

    AppContext *m_context;
    QLabel *m_heading = nullptr;
    QLabel *m_status = nullptr;
    QTreeWidget *m_tree = nullptr;
};

} // namespace bw
