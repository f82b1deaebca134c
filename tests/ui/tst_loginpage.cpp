// The login page with the real context talking to a scripted HTTP server,
// and where its registration link leads.

#include "app/SettingsStore.h"
#include "app/context/AppContext.h"
#include "net/AuthService.h"
#include "net/IApiClient.h"
#include "ui/LoginPage.h"

#include "support/HttpTestServer.h"
#include "support/WidgetLookup.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace bw;
using namespace bw::test;

namespace {

// A successful login reply: status 0 with a token and a user name.
const QByteArray kLoginReply = R"({"status":0,"data":{"token":"tok","userName":"demo"}})";

} // namespace

// Takes the URLs the desktop would open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Must be a slot, because QDesktopServices calls it by the name given in setUrlHandler.
    void open(const QUrl &url) { urls.append(url); }
};

class TestLoginPage : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // One server serves the whole case; its routes and recorded requests are reset before each
    // test.
    HttpTestServer m_server;
    std::unique_ptr<AppContext> m_context;


private slots:
    void initTestCase() { QVERIFY(m_server.listen()); }

    void init()
    {
        m_server.clearRequests();
        m_server.setRoute("POST", "/Login/v2", HttpReply::json(kLoginReply));
        // The data directory is emptied before the context is made, so settings saved by one test
        // cannot reach the next.
        QDir(m_dir.path()).removeRecursively();
        m_context = AppContext::create(m_dir.path());
        m_context->api->setBaseUrl(m_server.baseUrl());
    }

    // The context is destroyed after each test, so init always builds a fresh one.
    void cleanup() { m_context.reset(); }

    void blankUserNameIsRefusedWithoutRequest()
    {
        LoginPage page(m_context.get());
        // Spaces alone count as blank, so the page refuses before sending anything. The short wait
        // below gives a stray request time to arrive.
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
        // A held reply keeps the request open, so the busy state can be checked before the answer
        // comes.
        m_server.setRoute("POST", "/Login/v2", HttpReply::held(kLoginReply));
        LoginPage page(m_context.get());
        auto *user = child<QLineEdit>(&page, "usernameEdit");
        auto *password = child<QLineEdit>(&page, "passwordEdit");
        user->setText(QStringLiteral(" demo "));
        password->setText(QStringLiteral("  "));
        // Return in the user name field submits nothing, even though both fields are filled.
        QTest::keyClick(user, Qt::Key_Return);
        QTest::qWait(50);
        QCOMPARE(m_server.requestCount(), 0);

        // Return from the password field submits, and while waiting the button and the password
        // field are disabled. The user name is trimmed to demo, but the password's two spaces are
        // kept and count as a password.
        QTest::keyClick(password, Qt::Key_Return);
        auto *button = child<QPushButton>(&page, "loginButton");
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("登录中…"));
        QVERIFY(!password->isEnabled());
        QVERIFY(m_server.waitForRequests(1));
        const QJsonObject body = m_server.lastRequest().json().object();
        QCOMPARE(body.value("UserName").toString(), QStringLiteral("demo"));
        // Two spaces, hashed as typed.
        QCOMPARE(body.value("Password").toString(), QStringLiteral("23bf94dc23b01b77ab1a4aee862e54a8"));
        // Letting the reply through restores the idle button and its label.
        m_server.releaseHeld();
        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("登录"));
    }

    void failureWithoutMessageShowsFallback()
    {
        LoginPage page(m_context.get());
        // A default AppError carries no message, so the page shows its own fallback text.
        emit m_context->auth->loginFailed(AppError());
        QCOMPARE(child<QLabel>(&page, "errorLabel")->text(), QStringLiteral("登录失败"));
    }

    void rememberedUserIsFilledInAndAutoLoginShown()
    {
        // The saved user and the remember flag are read when the page is built, so they are set
        // first.
        m_context->settings->setLastUserName(QStringLiteral("demo"));
        m_context->settings->setRememberMe(true);
        LoginPage page(m_context.get());
        QCOMPARE(child<QLineEdit>(&page, "usernameEdit")->text(), QStringLiteral("demo"));
        QVERIFY(child<QCheckBox>(&page, "rememberCheck")->isChecked());
        // prepareAutoLogin shows the waiting text and locks the button until the attempt ends.
        page.prepareAutoLogin();
        auto *message = child<QLabel>(&page, "errorLabel");
        QCOMPARE(message->text(), QStringLiteral("正在自动登录…"));
        QVERIFY(!child<QPushButton>(&page, "loginButton")->isEnabled());
        m_context->auth->tryAutoLogin(); // nothing remembered: the user must sign in
        QVERIFY(message->isHidden());
        QVERIFY(child<QPushButton>(&page, "loginButton")->isEnabled());
    }

    void registrationPageOfTheServerInUse_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("page");
        // The page is the server base with service/registernow appended. A missing slash is added
        // and a path under the host is kept. A non-web scheme or no address gives an empty URL.
        QTest::newRow("default server")
            << "https://api.brushwise.app:443/" << "https://api.brushwise.app:443/service/registernow";
        QTest::newRow("local server without slash")
            << "http://127.0.0.1:8080" << "http://127.0.0.1:8080/service/registernow";
        QTest::newRow("server under a path")
            << "https://school.example/brushwise/" << "https://school.example/brushwise/service/registernow";
        QTest::newRow("not a web address") << "ftp://files.example/" << "";
        QTest::newRow("no address") << "" << "";
    }

    void registrationPageOfTheServerInUse()
    {
        QFETCH(QString, server);
        QFETCH(QString, page);
        LoginPage login(m_context.get());
        // The address changes after the page exists, so registrationUrl must read the client's
        // current base each time.
        m_context->api->setBaseUrl(server); // as saved on the settings page
        QCOMPARE(login.registrationUrl().toString(), page);
    }

    void registrationLinkOpensTheBrowserOrSaysWhyNot()
    {
        UrlCatcher catcher;
        // http links go to the catcher instead of a browser; the test server's base is http.
        QDesktopServices::setUrlHandler("http", &catcher, "open");
        LoginPage page(m_context.get());
        auto *link = child<QLabel>(&page, "registerLink");
        QVERIFY(link->text().contains(QStringLiteral("没有账号？点击这里注册")));
        // The signal is emitted directly, as a click on the link would emit it.
        emit link->linkActivated(QStringLiteral("registernow"));
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl(m_server.baseUrl() + "service/registernow")});

        // With a file address nothing more is opened, and the page shows why in its error label
        // instead.
        m_context->api->setBaseUrl(QStringLiteral("file:///etc/"));
        emit link->linkActivated(QStringLiteral("registernow"));
        QCOMPARE(catcher.urls.size(), 1);
        QCOMPARE(child<QLabel>(&page, "errorLabel")->text(),
                 QStringLiteral("服务器地址无效，无法打开注册页面"));
        // Removes the handler so it does not outlive this test.
        QDesktopServices::unsetUrlHandler("http");
    }
};

QTEST_MAIN(TestLoginPage)
#include "tst_loginpage.moc"
