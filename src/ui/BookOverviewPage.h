#pragma once

#include <QWidget>

class QLabel;
class QTreeWidget;

namespace bw {

struct AppContext;

// The signed-in account's books as a tree of books, units and lessons, with
// sign-out. Shown after a successful login until the learning pages arrive.
class BookOverviewPage : public QWidget {
    Q_OBJECT
public:
    explicit BookOverviewPage(AppContext *context, QWidget *parent = nullptr);

    void reload();

private:
    void rebuildTree();

    AppContext *m_context;
    QLabel *m_heading = nullptr;
    QLabel *m_status = nullptr;
    QTreeWidget *m_tree = nullptr;
};

} // namespace bw
