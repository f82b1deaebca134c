/*
 * Runs the program's window: it opens on the login page, builds the learning, management and
 * settings pages lazily, and switches between login and those pages as the sign-in service reports
 * success, failure, logout or expiry. Navigation goes through showPage, which switches the shell
 * page, moves the sidebar selection and then refreshes the title and the back button. The learning
 * area's page stack reports its own title and depth changes back to the same two updaters. Every
 * way out of management except the back button's own path to it goes through confirmLeave first,
 * including closing the window.
 */
#include "ui/MainWindow.h"

#include "ui/FirstPaint.h"
#include "ui/LoginPage.h"
#include "ui/MessageBoxes.h"
#include "ui/PageStack.h"
#include "ui/SettingsPage.h"
#include "ui/learning/LearningHomePage.h"
#include "ui/management/ManagementPage.h"

#include "ai/WordBankService.h"
#include "app/context/AppContext.h"
#include "core/repository/BookRepository.h"
#include "kit/AppIcon.h"
#include "kit/SidebarWidget.h"
#include "kit/TitleBar.h"
#include "net/AuthService.h"
#include "net/IApiClient.h"
#include "speech/ITtsService.h"

#include <QCloseEvent>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

namespace bw {

namespace {

const QString kAppName = QStringLiteral("墨笺学伴");
const QString kHomeTitle = QStringLiteral("选书");

// Fixed shell settings: no drawer toggle, and pages are not put in the sidebar automatically;
// ensureAreas adds the sidebar entries by hand.
Panelcraft::ShellOptions shellOptions()
{
    Panelcraft::ShellOptions options;
    options.minimumSize = QSize(820, 600);
    options.initialSize = QSize(1180, 780);
    options.drawerWidth = 240;
    options.showDrawerToggle = false;
    options.pagesInSidebar = false;
    return options;
}

} // namespace

MainWindow::MainWindow(AppContext *context, QWidget *parent)
    : Panelcraft::AppShell(shellOptions(), parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(kAppName);
    setWindowIcon(Panelcraft::appIcon());
    setupUi();
    // An empty message puts up the login page with no error text.
    showLogin(QString());
    // Started from the event loop, so the window is up before any request.
    QTimer::singleShot(0, this, [this] {
        // The page is readied first, then tryAutoLogin starts the attempt with the stored
        // credentials.
        m_login->prepareAutoLogin();
        m_context->auth->tryAutoLogin();
    });
}

MainWindow::~MainWindow()
{
    // Stops word bank work, any speech and every pending request as the window goes; the speech
    // service may be absent, hence its check.
    m_context->wordBank->cancel();
    if (m_context->tts)
        m_context->tts->stop();
    m_context->api->abortAll();
}

void MainWindow::setupUi()
{
    // Only the login page exists at first, so it takes shell index 0 (LoginIndex); the pages added
    // in ensureAreas follow as 1, 2 and 3, matching the Page enum.
    m_login = new LoginPage(m_context);
    addPage(m_login, QStringLiteral("登录"));
    addBackButton();
    connectSignals();
    setNavigationVisible(false);
    // The window opens on the login page; the other pages and the sidebar
    // are built once it is on the screen, or at the sign-in if that is
    // sooner.
    afterFirstPaint(this, [this] { ensureAreas(); });
}

void MainWindow::ensureAreas()
{
    // Both the first paint and onLoginSucceeded call this; the null check on m_stack makes only
    // the first call build anything.
    if (m_stack)
        return;
    m_stack = new PageStack;
    m_learningHome = new LearningHomePage(m_context, m_stack);
    m_stack->push(m_learningHome, kHomeTitle);
    addPage(m_stack, QStringLiteral("学习"));

    // Loaded after each sign-in, not before.
    m_management = new ManagementPage(m_context, nullptr, false);
    addPage(m_management, QStringLiteral("管理"));

    m_settings = new SettingsPage(m_context);
    addPage(m_settings, QStringLiteral("设置"));

    // The sidebar entries go in page order, which showPage relies on when it turns a page index
    // into a row.
    initDrawer();
    sidebar()->setTitle(kAppName);
    sidebar()->addItem(QStringLiteral("学习"), [this] { goLearning(); });
    sidebar()->addItem(QStringLiteral("管理"), [this] { goManagement(); });
    sidebar()->addItem(QStringLiteral("设置"), [this] { goSettings(); });

    // The stack announces its title and depth on every push and pop; these keep the title bar and
    // back button current while the learning page is shown.
    connect(m_stack, &PageStack::titleChanged, this, &MainWindow::updateTitle);
    connect(m_stack, &PageStack::backAvailableChanged, this, &MainWindow::updateBackButton);
    connect(m_learningHome, &LearningHomePage::managementRequested, this, &MainWindow::goManagement);
}

void MainWindow::addBackButton()
{
    // A single chevron character as the label; the tooltip carries the meaning.
    m_back = new QPushButton(QString(QChar(0x2039)));
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setFlat(true);
    m_back->setFixedSize(34, 28);
    // The chevron sits low in its line (at the middle of the lower-case
    // letters); the bottom padding lifts it level with the title.
    m_back->setStyleSheet(
        QStringLiteral("font-size:22px; font-weight:600; padding:0px 0px 4px 0px;"));
    m_back->setToolTip(QStringLiteral("返回"));
    m_back->hide();
    titleBar()->insertWidget(m_back);

    // Alt+Left goes back wherever the button would.
    auto *shortcut = new QShortcut(QKeySequence::Back, this);
    // On the login page and on the learning home the button is hidden, so the shortcut does
    // nothing there.
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (m_back->isVisible())
            onBack();
    });
}

void MainWindow::connectSignals()
{
    AuthService *auth = m_context->auth.get();
    BookRepository *books = m_context->books.get();
    connect(auth, &AuthService::loginSucceeded, this, &MainWindow::onLoginSucceeded);
    connect(auth, &AuthService::loginRequired, this, [this] { showLogin(QString()); });
    connect(auth, &AuthService::loginFailed, this,
            [this](const AppError &error) { showLogin(error.message); });
    // Logout and expiry empty the book repository before the login page returns, so no books of
    // the old session remain loaded.
    connect(auth, &AuthService::loggedOut, this, [this] {
        m_context->books->clear();
        showLogin(QStringLiteral("已退出登录"));
    });
    connect(auth, &AuthService::sessionExpired, this, [this] {
        m_context->books->clear();
        showLogin(QStringLiteral("登录已过期，请重新登录"));
    });
    // A repository request refused for authentication is handed to the auth service as an expired
    // session.
    connect(books, &BookRepository::authExpired, auth, &AuthService::expireSession);
    connect(m_back, &QPushButton::clicked, this, &MainWindow::onBack);
}

void MainWindow::goLearning()
{
    if (!confirmLeave())
        return;
    showPage(LearningIndex);
}

void MainWindow::goManagement()
{
    // No confirmation here: going to management never leaves unsaved management work behind.
    showPage(ManagementIndex);
}

void MainWindow::goSettings()
{
    if (!confirmLeave())
        return;
    showPage(SettingsIndex);
    m_settings->loadForm(); // unsaved edits from an earlier visit are dropped
}

void MainWindow::showPage(int index)
{
    titleBar()->show();
    setCurrentPage(index);
    setDrawerOpen(false);
    // The sidebar's entries are the pages after the login, in page order.
    sidebar()->list()->setCurrentRow(index - LearningIndex);
    updateTitle();
    updateBackButton();
}

void MainWindow::onBack()
{
    // On the learning page back pops one level and does nothing at depth 1; from management or
    // settings it goes to learning, through confirmLeave.
    const int page = currentPage();
    if (page == LoginIndex)
        return; // never past the login
    if (page == LearningIndex) {
        if (m_stack->depth() > 1)
            m_stack->pop();
        return;
    }
    goLearning();
}

bool MainWindow::confirmLeave()
{
    // Only management can hold unsaved work; any other page, or management without changes, is
    // left freely. Only an explicit Yes allows leaving.
    if (currentPage() != ManagementIndex || !m_management->hasUnsavedChanges())
        return true;
    return askQuestion(this, QStringLiteral("未保存修改"),
                       QStringLiteral("管理内容尚未保存，确定离开吗？"),
                       QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

void MainWindow::updateTitle()
{
    QString title;
    switch (currentPage()) {
    case LearningIndex:
        // An empty stack title falls back to the home title.
        title = m_stack->currentTitle().isEmpty() ? kHomeTitle : m_stack->currentTitle();
        break;
    case ManagementIndex:
        title = QStringLiteral("管理");
        break;
    case SettingsIndex:
        title = QStringLiteral("设置");
        break;
    default:
        title = kAppName;
        break;
    }
    titleBar()->setTitle(title);
}

void MainWindow::updateBackButton()
{
    switch (currentPage()) {
    case LoginIndex:
        m_back->hide();
        break;
    case LearningIndex:
        // On the learning page the button shows only above the home page, e.g. at depth 2 after
        // one drill-down; management and settings always show it, since it leads back to learning.
        m_back->setVisible(m_stack->depth() > 1);
        break;
    default:
        m_back->show();
        break;
    }
}

void MainWindow::showLogin(const QString &message)
{
    titleBar()->show();
    titleBar()->setTitle(QStringLiteral("登录"));
    // With the sidebar hidden and the back button gone, signing in is the only way off the login
    // page.
    setNavigationVisible(false);
    m_back->hide();
    setCurrentPage(LoginIndex);
    if (!message.isEmpty())
        m_login->showError(message);
    // The busy state is cleared on every return to login, so the form can be used again after a
    // failure or expiry.
    m_login->setBusy(false);
}

void MainWindow::onLoginSucceeded()
{
    // Sign-in can arrive before the first paint, so the pages are built here if they do not exist
    // yet.
    ensureAreas();
    m_login->setBusy(false);
    titleBar()->show();
    setNavigationVisible(true);
    // goLearning's confirmLeave passes here because the current page is still login, not
    // management.
    goLearning();
    // After each sign-in the settings form is refilled and the management and learning pages
    // reload.
    m_settings->loadForm();
    m_management->reload();
    m_learningHome->reload();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!confirmLeave()) {
        // Ignoring the event keeps the window open when the user declines to leave unsaved
        // management work.
        event->ignore();
        return;
    }
    Panelcraft::AppShell::closeEvent(event);
}

} // namespace bw
