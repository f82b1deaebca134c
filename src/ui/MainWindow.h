#pragma once

#include <QWidget>

class QStackedWidget;

namespace bw {

struct AppContext;
class BookOverviewPage;
class LoginPage;

// The program's single window: the login page (0) and, once signed in, the
// account's books (1). It follows the sign-in service's signals and starts
// the automatic login once the event loop runs. It borrows the context's
// services and never owns them.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(AppContext *context, QWidget *parent = nullptr);
    ~MainWindow() override;

    void showLogin(const QString &message);
    int currentPage() const;

private:
    void onLoginSucceeded();

    AppContext *m_context;
    QStackedWidget *m_pages = nullptr;
    LoginPage *m_login = nullptr;
    BookOverviewPage *m_books = nullptr;
};

} // namespace bw
