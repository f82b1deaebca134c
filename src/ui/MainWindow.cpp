#include "MainWindow.h"

#include "BookOverviewPage.h"
#include "LoginPage.h"

#include "ai/WordBankService.h"
#include "app/context/AppContext.h"
#include "core/repository/BookRepository.h"
#include "kit/AppIcon.h"
#include "net/AuthService.h"
#include "net/IApiClient.h"

#include <QCoreApplication>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace bw {

MainWindow::MainWindow(AppContext *context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QCoreApplication::applicationName());
    setWindowIcon(Panelcraft::appIcon());
    resize(960, 640);

    m_pages = new QStackedWidget(this);
    m_login = new LoginPage(context, m_pages);
    m_books = new BookOverviewPage(context, m_pages);
    m_pages->addWidget(m_login);
    m_pages->addWidget(m_books);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);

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
    m_pages->setCurrentIndex(0);
    if (!message.isEmpty())
        m_login->showError(message);
    m_login->setBusy(false);
}

int MainWindow::currentPage() const
{
    return m_pages->currentIndex();
}

void MainWindow::onLoginSucceeded()
{
    m_login->setBusy(false);
    m_pages->setCurrentIndex(1);
    m_books->reload();
}

} // namespace bw
