#pragma once

#include <QWidget>

namespace bw {

struct AppContext;

// The program's single window. It borrows the context's services and never
// owns them.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(AppContext *context, QWidget *parent = nullptr);

private:
    AppContext *m_context;
};

} // namespace bw
