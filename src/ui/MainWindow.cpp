#include "MainWindow.h"

#include "BookOverviewPage.h"
#include "LoginPage.h"

#include "ai/WordBankService.h"
#include "app/context/AppContext.h"
#include "core/repository/BookRepository.h"
#include "kit/AppIcon.h"
#include "kit/SidebarWidget.h"
#include "kit/TitleBar.h"
#include "net/AuthService.h"
#include "net/IApiClient.h"

#include <QCoreApplication>
#include <QTimer>

namespace bw {

namespace {

Panelcraft::ShellOptions shellOptions()
{
    Panelcraft::ShellOptions options;
    options.minimumSize = QSize(820, 600);
    options.initialSize = QSize(1180, 780);
    options.drawerWidth = 240;
    return options;
}

} // namespace

MainWindow::MainWindow(AppContext *context, QWidget *parent)
    : Panelcraft::AppShell(shellOptions(), parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QCoreApplication::applicationName());
    setWindowIcon(Panelcraft::appIcon());

    m_login = new LoginPage(context);
    addPage(m_login, QStringLiteral("登录"));
    m_books = new BookOverviewPage(context);
    addPage(m_books, QStringLiteral("学习"));
    initDrawer();
    sidebar()->setTitle(QStringLiteral("墨笺学伴"));
    sidebar()->addItem(QStringLiteral("学习"), [this] { showBooks(); });

    AuthService *auth = context->auth.get();
    BookRepository *books = context->books.get();
    connect(books, &BookRepository::authExpired, auth, &AuthService::expireSession);
    connect(auth, &AuthService::loginSucceeded, this, &MainWindow::onLoginSucceeded);
    connect(auth, &AuthService::loginFailed, this,
            [this](const AppError &error) { showLogin(error.message); });
    connect(auth, &AuthService::loginRequired, this, [this] { showLogin(QString()); });
    connect(auth, &AuthService::loggedOut, this, [this] {
        m_context->books->clear();
        showLogin(QStringLiteral("已退出登录"));
    });
    connect(auth, &AuthService::sessionExpired, this, [this] {
        m_context->books->clear();
        showLogin(QStringLiteral("登录已过期，请重新登录"));
    });

    showLogin(QString());
    // Started from the event loop, so the window is up before any request.
    QTimer::singleShot(0, this, [this] {
        m_login->prepareAutoLogin();
        m_context->auth->tryAutoLogin();
    });
}

MainWindow::~MainWindow()
{
    m_context->wordBank->cancel();
    m_context->api->abortAll();
}

void MainWindow::showLogin(const QString &message)
{
    titleBar()->setTitle(QStringLiteral("登录"));
    setNavigationVisible(false);
    setCurrentPage(0);
    if (!message.isEmpty())
        m_login->showError(message);
    m_login->setBusy(false);
}

void MainWindow::showBooks()
{
    setCurrentPage(1);
    setDrawerOpen(false);
    titleBar()->setTitle(QStringLiteral("选书"));
}

void MainWindow::onLoginSucceeded()
{
    m_login->setBusy(false);
    setNavigationVisible(true);
    showBooks();
    m_books->reload();
}

} // namespace bw
