// The login page and the window's reactions to signing in and out, with the
// real context talking to a local HTTP server.

#include "app/SettingsStore.h"
#include "app/context/AppContext.h"
#include "core/repository/BookRepository.h"
#include "net/AuthService.h"
#include "net/IApiClient.h"
#include "ui/LoginPage.h"
#include "ui/MainWindow.h"
#include "kit/SidebarWidget.h"
#include "kit/TitleBar.h"

#include "support/HttpTestServer.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace bw;
using namespace bw::test;

namespace {

const QByteArray kLoginReply = R"({"status":0,"data":{"token":"tok","userName":"demo"}})";
QByteArray booksReply()
{
    const QJsonArray units{QJsonObject{
        {"UnitName", "第一单元"},
        {"Lessons", QJsonArray{QJsonObject{{"LessonName", "秋天"}}}}}};
    const QJsonObject book{{"BooksName", "一年级上册"},
                           {"BooksContent", QString::fromUtf8(QJsonDocument(units).toJson())}};
    return QJsonDocument(QJsonObject{{"status", 0},
                                     {"data", QJsonObject{{"Books", QJsonArray{book}}}}})
        .toJson();
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    HttpTestServer m_server;
    std::unique_ptr<AppContext> m_context;

    template <typename T>
    T *child(QWidget *parent, const char *name)
    {
        T *w = parent->findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qFatal("no child %s", name);
        return w;
    }

private slots:
    void initTestCase() { QVERIFY(m_server.listen()); }

    void init()
    {
        m_server.clearRequests();
        m_server.setRoute("POST", "/Login/v2", HttpReply::json(kLoginReply));
        m_server.setRoute("GET", "/Scrivo/GetBooks", HttpReply::json(booksReply()));
        QDir(m_dir.path()).removeRecursively();
        m_context = AppContext::create(m_dir.path());
        m_context->api->setBaseUrl(m_server.baseUrl());
    }

    void cleanup() { m_context.reset(); }

    void blankUserNameIsRefusedWithoutRequest()
    {
        LoginPage page(m_context.get());
        child<QLineEdit>(&page, "usernameEdit")->setText(QStringLiteral("   "));
        child<QLineEdit>(&page, "passwordEdit")->setText(QStringLiteral("pw"));
        QTest::mouseClick(child<QPushButton>(&page, "loginButton"), Qt::LeftButton);
        auto *error = child<QLabel>(&page, "errorLabel");
        QVERIFY(!error->isHidden());
        QCOMPARE(error->text(), QStringLiteral("用户名和密码不能为空"));
        QTest::qWait(50);
        QCOMPARE(m_server.requestCount(), 0);
    }

    void enterSubmitsOnlyFromThePasswordField()
    {
        m_server.setRoute("POST", "/Login/v2", HttpReply::held(kLoginReply));
        LoginPage page(m_context.get());
        auto *user = child<QLineEdit>(&page, "usernameEdit");
        auto *password = child<QLineEdit>(&page, "passwordEdit");
        user->setText(QStringLiteral(" demo "));
        password->setText(QStringLiteral("  "));
        QTest::keyClick(user, Qt::Key_Return);
        QTest::qWait(50);
        QCOMPARE(m_server.requestCount(), 0);

        QTest::keyClick(password, Qt::Key_Return);
        auto *button = child<QPushButton>(&page, "loginButton");
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("登录中…"));
        QVERIFY(!password->isEnabled());
        QVERIFY(m_server.waitForRequests(1));
        const QJsonObject body = m_server.lastRequest().json().object();
        QCOMPARE(body.value("UserName").toString(), QStringLiteral("demo"));
        // Two spaces, hashed as typed.
        QCOMPARE(body.value("Password").toString(), QStringLiteral("23b58def11b45727d3351702515f86af"));
        m_server.releaseHeld();
        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("登录"));
    }

    void failureWithoutMessageShowsFallback()
    {
        LoginPage page(m_context.get());
        emit m_context->auth->loginFailed(AppError());
        QCOMPARE(child<QLabel>(&page, "errorLabel")->text(), QStringLiteral("登录失败"));
    }

    void rememberedUserIsFilledInAndAutoLoginShown()
    {
        m_context->settings->setLastUserName(QStringLiteral("demo"));
        m_context->settings->setRememberMe(true);
        LoginPage page(m_context.get());
        QCOMPARE(child<QLineEdit>(&page, "usernameEdit")->text(), QStringLiteral("demo"));
        QVERIFY(child<QCheckBox>(&page, "rememberCheck")->isChecked());
        page.prepareAutoLogin();
        auto *message = child<QLabel>(&page, "errorLabel");
        QCOMPARE(message->text(), QStringLiteral("正在自动登录…"));
        QVERIFY(!child<QPushButton>(&page, "loginButton")->isEnabled());
        m_context->auth->tryAutoLogin(); // nothing remembered: the user must sign in
        QVERIFY(message->isHidden());
        QVERIFY(child<QPushButton>(&page, "loginButton")->isEnabled());
    }

    void signInShowsTheBooksAndSignOutReturns()
    {
        MainWindow window(m_context.get());
        window.show();
        QCOMPARE(window.currentPage(), 0);
        QCOMPARE(window.titleBar()->title(), QStringLiteral("登录"));
        QVERIFY(window.drawerToggle()->isHidden());
        child<QLineEdit>(&window, "usernameEdit")->setText(QStringLiteral("demo"));
        child<QLineEdit>(&window, "passwordEdit")->setText(QStringLiteral("secret"));
        QTest::mouseClick(child<QPushButton>(&window, "loginButton"), Qt::LeftButton);
        QTRY_COMPARE(window.currentPage(), 1);
        QVERIFY(!window.drawerToggle()->isHidden());
        QCOMPARE(window.sidebar()->title(), QStringLiteral("墨笺学伴"));
        auto *tree = child<QTreeWidget>(&window, "bookTree");
        QTRY_COMPARE(tree->topLevelItemCount(), 1);
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("一年级上册"));
        QCOMPARE(tree->topLevelItem(0)->child(0)->child(0)->text(0), QStringLiteral("秋天"));

        QTest::mouseClick(child<QPushButton>(&window, "logoutButton"), Qt::LeftButton);
        QCOMPARE(window.currentPage(), 0);
        QVERIFY(window.drawerToggle()->isHidden());
        QCOMPARE(child<QLabel>(&window, "errorLabel")->text(), QStringLiteral("已退出登录"));
        QVERIFY(m_context->books->books().isEmpty());
    }

    void expiredSessionReturnsToLogin()
    {
        MainWindow window(m_context.get());
        m_server.setRoute("GET", "/Scrivo/GetBooks",
                          HttpReply::json(R"({"message":"登录信息已过期"})", 401));
        m_context->auth->login(QStringLiteral("demo"), QStringLiteral("secret"), false);
        QTRY_COMPARE(child<QLabel>(&window, "errorLabel")->text(),
                     QStringLiteral("登录已过期，请重新登录"));
        QCOMPARE(window.currentPage(), 0);
        QVERIFY(m_context->auth->userName().isEmpty());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
