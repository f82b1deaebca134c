#pragma once

#include "kit/AppShell.h"

namespace bw {

struct AppContext;
class BookOverviewPage;
class LoginPage;

// The program's single window, a kit shell: the login page (0) and, once
// signed in, the account's books (1). It follows the sign-in service's
// signals and starts the automatic login once the event loop runs. It borrows
// the context's services and never owns them.
class MainWindow : public Panelcraft::AppShell {
    Q_OBJECT
public:
    explicit MainWindow(AppContext *context, QWidget *parent = nullptr);
    ~MainWindow() override;

    void showLogin(const QString &message);

private:
    void onLoginSucceeded();
    void showBooks();

    AppContext *m_context;
    LoginPage *m_login = nullptr;
    BookOverviewPage *m_books = nullptr;
};

} // namespace bw
