// The main window against the companion server on a free port: signing in
// by hand and automatically, signing out, the sidebar, the back button and
// the page stack, unsaved management work, and the settings page's models.
// A scripted server provokes the expired session.

#include "app/SettingsStore.h"
#include "app/context/AppContext.h"
#include "core/repository/BookRepository.h"
#include "kit/DrawerHost.h"
#include "kit/SidebarWidget.h"
#include "kit/TitleBar.h"
#include "net/AuthService.h"
#include "net/IApiClient.h"
#include "ui/LoginPage.h"
#include "ui/MainWindow.h"
#include "core/BookJson.h"
#include "ui/management/ManagementPage.h"
#include "ui/PageStack.h"

#include "ServerHarness.h"
#include "PageTestContext.h"
#include "support/HttpTestServer.h"
#include "support/WidgetLookup.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace bw;
using namespace bw::test;

namespace {

// Credentials that initTestCase registers on the server; this user also gets the sample book
// imported.
const QString kUser = QStringLiteral("alice");
// A non-ASCII password: sign-in succeeds only if it reaches the server unaltered.
const QString kPassword = QStringLiteral("春眠不觉晓");
// The book name in the sample data, as the learning home shows it.
const QString kSampleBook = QStringLiteral("墨笺示例读本");
const QString kBooklessUser = QStringLiteral("bob"); // an account without books

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerHarness> m_server;
    // A fresh directory and context for each test, so saved settings and remembered logins start
    // empty.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PageTestContext> m_app;
    // Borrowed from m_app and valid only until cleanup resets it.
    AppContext *m_context = nullptr;
    FakeTtsService *m_tts = nullptr;


    // A hidden label reads as empty, so tests compare against QString() to mean no message.
    QString loginMessage(QWidget *window)
    {
        auto *label = child<QLabel>(window, "errorLabel");
        return label->isHidden() ? QString() : label->text();
    }

    // Fills both fields and clicks, but does not wait for the reply.
    void signIn(MainWindow &window, const QString &password = kPassword,
                const QString &user = kUser)
    {
        child<QLineEdit>(&window, "usernameEdit")->setText(user);
        child<QLineEdit>(&window, "passwordEdit")->setText(password);
        QTest::mouseClick(child<QPushButton>(&window, "loginButton"), Qt::LeftButton);
    }

    // Shows the window and waits up to 20 s for the learning page, which every sign-in here leads
    // to.
    void signedIn(MainWindow &window, const QString &user = kUser)
    {
        window.show();
        signIn(window, kPassword, user);
        QTRY_COMPARE_WITH_TIMEOUT(window.currentPage(), int(MainWindow::LearningIndex), 20000);
    }

    // Opens the drawer and clicks the sidebar entry with this text.
    void navigate(MainWindow &window, const QString &entry)
    {
        // The drawer is opened first because the sidebar list lives in it. The entry's text must
        // match exactly one item, which is clicked at its centre in the viewport.
        QTest::mouseClick(window.drawerToggle(), Qt::LeftButton);
        QVERIFY(window.drawer()->isOpen());
        QListWidget *list = window.sidebar()->list();
        const QList<QListWidgetItem *> items = list->findItems(entry, Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(items.first()).center());
    }

    QPushButton *backButton(MainWindow &window) { return child<QPushButton>(&window, "backButton"); }

    // The books the learning home shows, by name.
    QStringList bookCards(MainWindow &window)
    {
        QStringList names;
        // Each card is a child named bookCard that carries its book's name as a property.
        for (QWidget *card : window.findChildren<QWidget *>(QStringLiteral("bookCard")))
            names << card->property("bookName").toString();
        return names;
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<ServerHarness>();
        // The server allows registration and raises both backoff allowances to 100. It also offers
        // one remote service with one model marked as a viewer, which the settings test expects to
        // see listed.
        m_server->setConfig(
            {{"registration", true},
             {"backoff", QJsonObject{{"freeFailures", 100}, {"addressFreeFailures", 100}}},
             {"services", QJsonArray{QJsonObject{
                              {"name", "远程服务"},
                              {"baseUrl", "http://127.0.0.1:9/v1"}, // never reached here
                              {"models", QJsonArray{QJsonObject{{"name", "vision-1"},
                                                                {"showName", "看图模型"},
                                                                {"priceRate", 0.5},
                                                                {"isViewer", true}}}}}}}});
        QVERIFY(m_server->addUser(kUser, kPassword));
        QVERIFY(m_server->addUser(kBooklessUser, kPassword));
        // The sample book is imported for kUser through the server's own command line before it
        // starts; the bookless user gets none.
        QCOMPARE(m_server->run({"import", "--data-dir", m_server->dataDir(), kUser,
                                QStringLiteral(BW_SAMPLE_BOOK)})
                     .exitCode,
                 0);
        QVERIFY(m_server->start());
    }

    void init()
    {
        // Each test gets a new directory and page context, with the server address also saved in
        // its settings.
        m_dir = std::make_unique<QTemporaryDir>();
        m_app = std::make_unique<PageTestContext>(m_dir->path(), m_server->baseUrl());
        m_context = m_app->context();
        m_context->settings->setServerAddress(m_server->baseUrl());
        m_tts = &m_app->tts();
    }

    void cleanup()
    {
        // The context goes before its directory, so nothing is still using the files when they are
        // deleted.
        m_app.reset();
        m_dir.reset();
    }

    void startsOnTheLoginPageWithoutRememberedCredentials()
    {
        // The server log is counted before and after: no new login request proves no automatic
        // sign-in was tried.
        const qsizetype loginsBefore = m_server->output().count("/login/v2", Qt::CaseInsensitive);
        MainWindow window(m_context);
        window.show();
        QTest::qWait(100); // the automatic login ends at once: nothing remembered
        QCOMPARE(window.currentPage(), int(MainWindow::LoginIndex));
        QCOMPARE(window.windowTitle(), QStringLiteral("墨笺学伴"));
        QCOMPARE(window.titleBar()->title(), QStringLiteral("登录"));
        QCOMPARE(loginMessage(&window), QString());
        // On the login page the drawer toggle and the back button are both hidden.
        QVERIFY(window.drawerToggle()->isHidden());
        QVERIFY(backButton(window)->isHidden());
        QVERIFY(child<QPushButton>(&window, "loginButton")->isEnabled());
        QCOMPARE(m_server->output().count("/login/v2", Qt::CaseInsensitive), loginsBefore);
    }

    // The window opens with the login page alone; the other pages follow
    // once it is drawn, or at a sign-in that comes first.
    void pagesBeyondTheLoginFollowTheFirstPaint()
    {
        MainWindow window(m_context);
        // Before the window is shown only the login page exists, so the settings page's status
        // label is absent.
        QCOMPARE(window.findChild<QWidget *>(QStringLiteral("settingsStatus")), nullptr);
        window.show();
        QTRY_VERIFY(window.findChild<QWidget *>(QStringLiteral("settingsStatus")));
        QCOMPARE(window.currentPage(), int(MainWindow::LoginIndex));
    }

    void signInBeforeTheFirstPaintBuildsThePages()
    {
        // With no paint, the sign-in itself must build the learning and settings pages.
        MainWindow window(m_context); // never shown, so never drawn
        m_context->auth->login(kUser, kPassword, false);
        QTRY_COMPARE_WITH_TIMEOUT(window.currentPage(), int(MainWindow::LearningIndex), 20000);
        QCOMPARE(window.titleBar()->title(), QStringLiteral("选书"));
        QVERIFY(window.findChild<QWidget *>(QStringLiteral("settingsStatus")));
        QTRY_COMPARE(bookCards(window).size(), 1);
    }

    // The first window signs in with remember on and is destroyed at the closing brace. A second
    // window on the same context then signs in by itself.
    void remembersTheLoginAndSignsInByItselfNextTime()
    {
        {
            MainWindow window(m_context);
            window.show();
            child<QCheckBox>(&window, "rememberCheck")->setChecked(true);
            signIn(window);
            QTRY_COMPARE_WITH_TIMEOUT(window.currentPage(), int(MainWindow::LearningIndex), 20000);
        }
        MainWindow window(m_context);
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(window.currentPage(), int(MainWindow::LearningIndex), 20000);
        QCOMPARE(window.titleBar()->title(), QStringLiteral("选书"));
        QVERIFY(!window.drawerToggle()->isHidden());
        QTRY_COMPARE(bookCards(window), QStringList{kSampleBook});
    }

    void failedLoginShowsTheServersMessage()
    {
        MainWindow window(m_context);
        window.show();
        signIn(window, QStringLiteral("wrong"));
        QTRY_VERIFY_WITH_TIMEOUT(!loginMessage(&window).isEmpty(), 20000);
        // A separate client asks the server with the same wrong password, so the expected text is
        // whatever the server itself says.
        HttpClient http(m_server->baseUrl());
        QCOMPARE(loginMessage(&window), http.loginRequest(kUser, QStringLiteral("wrong")).message());
        QCOMPARE(window.currentPage(), int(MainWindow::LoginIndex));
        QVERIFY(child<QPushButton>(&window, "loginButton")->isEnabled());
    }

    void sidebarSignOutAndBackIn()
    {
        MainWindow window(m_context);
        signedIn(window);
        // The drawer is opened to read its entries and closed again before navigating.
        QTest::mouseClick(window.drawerToggle(), Qt::LeftButton);
        QCOMPARE(window.sidebar()->title(), QStringLiteral("墨笺学伴"));
        QStringList entries;
        for (int i = 0; i < window.sidebar()->list()->count(); ++i)
            entries << window.sidebar()->list()->item(i)->text();
        // The sidebar lists exactly these three entries, in this order.
        QCOMPARE(entries, (QStringList{"学习", "管理", "设置"}));
        QTest::mouseClick(window.drawerToggle(), Qt::LeftButton);

        navigate(window, QStringLiteral("设置"));
        QCOMPARE(window.currentPage(), int(MainWindow::SettingsIndex));
        QCOMPARE(window.titleBar()->title(), QStringLiteral("设置"));
        QVERIFY(!window.drawer()->isOpen());
        QVERIFY(backButton(window)->isVisible());

        QString title;
        // The confirmation is answered Yes in advance and its title captured, since a modal
        // message box would otherwise stop the click from returning.
        answerNextMessageBox(QMessageBox::Yes, &title);
        QTest::mouseClick(child<QPushButton>(&window, "logoutButton"), Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("退出登录"));
        QCOMPARE(window.currentPage(), int(MainWindow::LoginIndex));
        QCOMPARE(loginMessage(&window), QStringLiteral("已退出登录"));
        QCOMPARE(window.titleBar()->title(), QStringLiteral("登录"));
        QVERIFY(window.drawerToggle()->isHidden());
        QVERIFY(backButton(window)->isHidden());
        // Signing out also empties the local book list.
        QVERIFY(m_context->books->books().isEmpty());

        signIn(window);
        QTRY_COMPARE_WITH_TIMEOUT(window.currentPage(), int(MainWindow::LearningIndex), 20000);
        QCOMPARE(loginMessage(&window), QString());
    }

    void backButtonFollowsThePageStack()
    {
        MainWindow window(m_context);
        signedIn(window);
        QTRY_COMPARE(bookCards(window), QStringList{kSampleBook});
        QVERIFY(backButton(window)->isHidden());
        const QList<QPushButton *> buttons =
            window.findChild<QWidget *>(QStringLiteral("bookCard"))->findChildren<QPushButton *>();
        // The card's enter button is found by its text among all buttons on the card.
        auto enter = std::find_if(buttons.begin(), buttons.end(), [](QPushButton *b) {
            return b->text() == QStringLiteral("进入单元");
        });
        QVERIFY(enter != buttons.end());
        QTest::mouseClick(*enter, Qt::LeftButton);
        QCOMPARE(window.titleBar()->title(), kSampleBook);
        QVERIFY(backButton(window)->isVisible());
        auto *stack = window.findChild<PageStack *>();
        // A page pushed on the stack sets the title bar to the title it was pushed with.
        stack->push(new QLabel(QStringLiteral("课文")), QStringLiteral("1 春雨"));
        QCOMPARE(window.titleBar()->title(), QStringLiteral("1 春雨"));

        // The stack keeps its pages while another page is shown.
        navigate(window, QStringLiteral("设置"));
        // Back from the settings page returns to the learning page; it does not pop the stack.
        QTest::mouseClick(backButton(window), Qt::LeftButton);
        QCOMPARE(window.currentPage(), int(MainWindow::LearningIndex));
        QCOMPARE(window.titleBar()->title(), QStringLiteral("1 春雨"));

        QTest::mouseClick(backButton(window), Qt::LeftButton);
        QCOMPARE(window.titleBar()->title(), kSampleBook);
        QVERIFY(backButton(window)->isVisible());
        // Alt+Left works as the back button. It pops to the root, at depth 1, where the back
        // button hides, and a further Alt+Left leaves the learning page shown.
        QTest::keyClick(&window, Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(window.titleBar()->title(), QStringLiteral("选书"));
        QCOMPARE(stack->depth(), 1);
        QVERIFY(backButton(window)->isHidden());
        QTest::keyClick(&window, Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(window.currentPage(), int(MainWindow::LearningIndex));
    }

    void learningHomeOfAnAccountWithoutBooksOpensTheManagementPage()
    {
        MainWindow window(m_context);
        signedIn(window, kBooklessUser);
        // An account without books gets a button on the learning home that opens the management
        // page directly.
        QTest::mouseClick(child<QPushButton>(&window, "goManagementButton"), Qt::LeftButton);
        QCOMPARE(window.currentPage(), int(MainWindow::ManagementIndex));
        QCOMPARE(window.titleBar()->title(), QStringLiteral("管理"));
        QVERIFY(backButton(window)->isVisible());
    }

    void leavingUnsavedManagementWorkAsks()
    {
        MainWindow window(m_context);
        signedIn(window);
        navigate(window, QStringLiteral("管理"));
        QCOMPARE(window.currentPage(), int(MainWindow::ManagementIndex));
        // An imported book is an unsaved edit.
        Book imported;
        imported.name = QStringLiteral("导入的书");
        const QString file = m_dir->filePath(QStringLiteral("book.json"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(exportBookJson(imported));
        out.close();
        auto *management = window.findChild<ManagementPage *>();
        management->importBookFiles({file});
        QVERIFY(management->hasUnsavedChanges());

        QString title;
        // Answering No keeps the page each time: the back button, the sidebar and closing the
        // window all ask first.
        answerNextMessageBox(QMessageBox::No, &title);
        QTest::mouseClick(backButton(window), Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("未保存修改"));
        QCOMPARE(window.currentPage(), int(MainWindow::ManagementIndex));

        title.clear();
        answerNextMessageBox(QMessageBox::No, &title);
        navigate(window, QStringLiteral("设置"));
        QCOMPARE(title, QStringLiteral("未保存修改"));
        QCOMPARE(window.currentPage(), int(MainWindow::ManagementIndex));
        // Refusing to leave also keeps the management title in the title bar.
        QCOMPARE(window.titleBar()->title(), QStringLiteral("管理"));

        title.clear();
        answerNextMessageBox(QMessageBox::No, &title);
        // close returns false and the window stays visible when the user refuses.
        QVERIFY(!window.close());
        QCOMPARE(title, QStringLiteral("未保存修改"));
        QVERIFY(window.isVisible());

        // Answering Yes lets the back button leave the management page.
        answerNextMessageBox(QMessageBox::Yes, &title);
        QTest::mouseClick(backButton(window), Qt::LeftButton);
        QCOMPARE(window.currentPage(), int(MainWindow::LearningIndex));

        // Entering the management page never asks, closing from elsewhere neither.
        navigate(window, QStringLiteral("学习"));
        QVERIFY(window.close());
    }

    void aStoredModelTheServerNoLongerOffers()
    {
        // A saved model that the server's list lacks is shown in the combo marked unavailable,
        // next to the offered models. Saving keeps it unchanged.
        m_context->settings->setOcrService(QStringLiteral("远程服务"));
        m_context->settings->setOcrModel(QStringLiteral("vision-retired"));
        MainWindow window(m_context);
        signedIn(window);
        navigate(window, QStringLiteral("设置"));
        auto *status = child<QLabel>(&window, "settingsStatus");
        QTRY_COMPARE(status->text(), QStringLiteral("模型列表已更新"));
        auto *ocr = child<QComboBox>(&window, "ocrModelCombo");
        QCOMPARE(ocr->currentText(), QStringLiteral("已保存：vision-retired（当前不可用）"));
        QVERIFY(ocr->findText(QStringLiteral("远程服务 · 看图模型")) > 0);
        QTest::mouseClick(child<QPushButton>(&window, "saveSettingsButton"), Qt::LeftButton);
        // A new SettingsStore on the directory reads back what was saved to disk.
        QCOMPARE(SettingsStore(m_dir->path()).ocrModel(), QStringLiteral("vision-retired"));
    }

    void registrationLinkLeadsToTheServersPage()
    {
        MainWindow window(m_context);
        // This works before any sign-in. The URL is built from the server's base and then fetched.
        const QUrl url = window.findChild<LoginPage *>()->registrationUrl();
        QCOMPARE(url.toString(), m_server->baseUrl() + "service/registernow");
        HttpClient http(m_server->baseUrl());
        // The real server must answer the page with status 200 and its registration heading.
        const HttpResult page = collect(http.manager().get(QNetworkRequest(url)));
        QCOMPARE(page.status, 200);
        QVERIFY(QString::fromUtf8(page.body).contains(QStringLiteral("注册墨笺学伴账号")));
    }

    void closingStopsSpeech()
    {
        {
            MainWindow window(m_context);
            window.show();
        }
        // Destroying the shown window stops speech exactly once, as counted by the fake service.
        QCOMPARE(m_tts->stops, 1);
    }

    void expiredSessionReturnsToLogin()
    {
        // A scripted server replaces the real one here: login succeeds but the book list answers
        // 401. That sends the window back to login and clears the signed-in user.
        HttpTestServer server;
        QVERIFY(server.listen());
        server.setRoute("POST", "/Login/v2",
                        HttpReply::json(R"({"status":0,"data":{"token":"tok","userName":"demo"}})"));
        server.setRoute("GET", "/Scrivo/GetBooks",
                        HttpReply::json(R"({"message":"登录信息已过期"})", 401));
        m_context->api->setBaseUrl(server.baseUrl());
        MainWindow window(m_context);
        window.show();
        m_context->auth->login(QStringLiteral("demo"), QStringLiteral("secret"), false);
        QTRY_COMPARE(loginMessage(&window), QStringLiteral("登录已过期，请重新登录"));
        QCOMPARE(window.currentPage(), int(MainWindow::LoginIndex));
        QVERIFY(window.drawerToggle()->isHidden());
        // The expired session also leaves no user name behind in the auth service.
        QVERIFY(m_context->auth->userName().isEmpty());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
