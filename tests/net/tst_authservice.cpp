// Signing in, automatic sign-in, signing out and session expiry, with the
// real client talking to a local server and the real credential and
// settings files in a temporary data folder.

#include "app/SettingsStore.h"
#include "app/SodiumCredentialStore.h"
#include "net/ApiClient.h"
#include "net/AuthService.h"

#include "support/HttpTestServer.h"
#include "support/ResultCatcher.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace bw;
using namespace bw::test;

namespace {

// Records the names of the service's signals in the order they came.
class SignalLog : public QObject {
public:
    // Each lambda uses the log as its context object, so the connections go away with the log.
    // errors only grows on loginFailed, so its entries match the failed logins, not the positions
    // in names.
    explicit SignalLog(AuthService *auth)
    {
        connect(auth, &AuthService::loginSucceeded, this, [this] { names << "loginSucceeded"; });
        connect(auth, &AuthService::loginFailed, this, [this](const AppError &error) {
            names << "loginFailed";
            errors << error;
        });
        connect(auth, &AuthService::loginRequired, this, [this] { names << "loginRequired"; });
        connect(auth, &AuthService::loggedOut, this, [this] { names << "loggedOut"; });
        connect(auth, &AuthService::sessionExpired, this, [this] { names << "sessionExpired"; });
    }
    QStringList names;
    QList<AppError> errors;
};

} // namespace

// Every test function builds a new temporary data folder, server, stores, client and service.
// Persistence is checked by reading the files again through new store objects.
class TestAuthService : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void emptyInputFailsBeforeReturning_data();
    void emptyInputFailsBeforeReturning();
    void loginSendsTrimmedNameAndPasswordDigest_data();
    void loginSendsTrimmedNameAndPasswordDigest();
    void successfulLoginInstallsSessionAndRemembers_data();
    void successfulLoginInstallsSessionAndRemembers();
    void replyWithoutUserNameUsesLastUserName();
    void failedLoginLeavesTheSignedInStateAlone();
    void autoLogin_data();
    void autoLogin();
    void expiryKeepsRememberedLoginButLogoutForgetsIt();

private:
    void signIn(const QString &user, const QString &password, bool remember);
    QString stored(const QString &key);

    // The test object lives for the whole run, so cleanup() resets these explicitly, dependents
    // first. Without it, init() would replace m_dir while the previous service and stores still
    // held on to it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HttpTestServer> m_server;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<SodiumCredentialStore> m_credentials;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<AuthService> m_auth;
    std::unique_ptr<SignalLog> m_log;
};

// The default login reply names the user 张三 with token tok-1. AuthService gets raw pointers to the
// client and stores, so they must outlive it, which the order in cleanup() keeps.
void TestAuthService::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_server = std::make_unique<HttpTestServer>();
    QVERIFY(m_server->listen());
    m_server->setRoute("POST", "/Login/v2",
                       HttpReply::json(R"({"userName":"张三","token":"tok-1","expireTime":"2030"})"));
    m_server->setRoute("GET", "/Scrivo/GetBooks", HttpReply::json("[]"));
    m_settings = std::make_unique<SettingsStore>(m_dir->path());
    // The credential store and its key file both live in the temporary folder.
    m_credentials = std::make_unique<SodiumCredentialStore>(
        m_dir->path(), UserKeyProtector(m_dir->filePath(QStringLiteral("user.key"))));
    m_api = std::make_unique<ApiClient>(m_server->baseUrl());
    m_auth = std::make_unique<AuthService>(m_api.get(), m_credentials.get(), m_settings.get());
    m_log = std::make_unique<SignalLog>(m_auth.get());
}

void TestAuthService::cleanup()
{
    m_log.reset();
    m_auth.reset();
    m_api.reset();
    m_credentials.reset();
    m_settings.reset();
    m_server.reset();
    m_dir.reset();
}

// Login completes asynchronously. This waits until any new signal is logged and does not check
// which one it was.
void TestAuthService::signIn(const QString &user, const QString &password, bool remember)
{
    const int before = int(m_log->names.size());
    m_auth->login(user, password, remember);
    QTRY_VERIFY(m_log->names.size() > before);
}

QString TestAuthService::stored(const QString &key)
{
    const Result<QString> value = m_credentials->load(key);
    return value.ok ? value.value : QStringLiteral("<none>");
}

void TestAuthService::emptyInputFailsBeforeReturning_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("user of spaces") << "   " << "secret";
    QTest::newRow("empty password") << "张三" << "";
    QTest::newRow("both empty") << "" << "";
}

// The failure is logged straight after login() returns, with no event loop run, so the check
// happens before any request. A user name made only of spaces counts as empty after trimming. Even
// after 50 ms of spinning the server has seen nothing.
void TestAuthService::emptyInputFailsBeforeReturning()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    m_auth->login(user, password, true);
    QCOMPARE(m_log->names, QStringList{"loginFailed"});
    QCOMPARE(m_log->errors.first().kind, ErrorKind::InvalidInput);
    QCOMPARE(m_log->errors.first().message, QStringLiteral("用户名和密码不能为空"));
    QVERIFY(m_log->errors.first().detail.isEmpty());
    spinEventLoop(50);
    QCOMPARE(m_server->requestCount(), 0);
}

// The user name is trimmed, tabs included, but the password is used as given. A single space is
// therefore a valid password, and a trailing space changes the digest. The digest column is the
// expected Password value for each row.
void TestAuthService::loginSendsTrimmedNameAndPasswordDigest_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("digest");
    QTest::newRow("one space is a password") << "张三" << " " << "721bbe675ae2c7beffda6611cb870c33";
    QTest::newRow("digits, name trimmed") << "  张三\t" << "123456"
                                          << "e10adc3949ba59abbe56e057f20f883e";
    QTest::newRow("utf-8, not trimmed") << "张三" << "密码 " << "1b91c0999504018b6aa6c1ac1144ac2a";
}

// The station comes from settings, not from the login call.
void TestAuthService::loginSendsTrimmedNameAndPasswordDigest()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, digest);

    m_settings->setStation(QStringLiteral("三年二班"));
    signIn(user, password, false);
    QCOMPARE(m_log->names, QStringList{"loginSucceeded"});

    const RecordedRequest request = m_server->lastRequest();
    const QJsonObject body = request.json().object();
    QCOMPARE(body.value("UserName").toString(), QStringLiteral("张三"));
    QCOMPARE(body.value("Password").toString(), digest);
    QCOMPARE(body.value("Station").toString(), QStringLiteral("三年二班"));
    // The typed password must not appear in the body. A blank password is exempt because a bare
    // space would match the spaces in the JSON.
    QVERIFY(!request.body.contains(password.toUtf8()) || password.trimmed().isEmpty());
}

void TestAuthService::successfulLoginInstallsSessionAndRemembers_data()
{
    QTest::addColumn<bool>("remember");
    QTest::newRow("remember") << true;
    QTest::newRow("do not remember") << false;
}

// Credentials from an earlier run are saved first. remember=true overwrites them with the new
// ones; false must remove both entries. The stored user name is the server's spelling, not the
// typed "zhangsan".
void TestAuthService::successfulLoginInstallsSessionAndRemembers()
{
    QFETCH(bool, remember);
    // Entries from an earlier run that must go when the user does not want
    // to be remembered.
    QVERIFY(m_credentials->save(QStringLiteral("username"), QStringLiteral("old")).ok);
    QVERIFY(m_credentials->save(QStringLiteral("password"), QStringLiteral("old")).ok);

    signIn(QStringLiteral("zhangsan"), QStringLiteral("p@ss 1"), remember);
    QCOMPARE(m_log->names, QStringList{"loginSucceeded"});
    QCOMPARE(m_auth->userName(), QStringLiteral("张三")); // as the server spells it
    QCOMPARE(m_api->session().token, QStringLiteral("tok-1"));
    QCOMPARE(m_api->session().station, m_settings->station());

    // Later requests carry the session.
    ResultCatcher<QByteArray> books;
    m_api->getBooks(books.callback());
    QVERIFY(books.wait());
    QCOMPARE(m_server->lastRequest().header("Authorization"), QByteArray("Bearer tok-1"));
    QCOMPARE(m_server->lastRequest().header("Y-Username"), QByteArray("%E5%BC%A0%E4%B8%89"));

    // Settings are written to the file, credentials kept or removed.
    SettingsStore reread(m_dir->path());
    QCOMPARE(reread.lastUserName(), QStringLiteral("张三"));
    QCOMPARE(reread.rememberMe(), remember);
    QCOMPARE(stored(QStringLiteral("username")), remember ? QStringLiteral("张三") : "<none>");
    QCOMPARE(stored(QStringLiteral("password")), remember ? QStringLiteral("p@ss 1") : "<none>");

    // The credential file holds neither the password nor the user name in
    // readable form.
    QFile file(m_credentials->filePath());
    // The check is skipped when the credential file cannot be opened.
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.contains("p@ss 1"));
        QVERIFY(!bytes.contains(QStringLiteral("张三").toUtf8()));
    }
}

// A reply without a user name, giving its token under "Token", still succeeds. The name then comes
// from the last user name in settings, not from what was typed.
void TestAuthService::replyWithoutUserNameUsesLastUserName()
{
    m_settings->setLastUserName(QStringLiteral("老王"));
    m_server->setRoute("POST", "/Login/v2", HttpReply::json(R"({"Token":"tok-2"})"));
    signIn(QStringLiteral("typed"), QStringLiteral("pw"), false);
    QCOMPARE(m_log->names, QStringList{"loginSucceeded"});
    QCOMPARE(m_auth->userName(), QStringLiteral("老王"));
    QCOMPARE(m_api->session().userName, QStringLiteral("老王"));
}

// A refused login, with an empty token and the server's message, gives Server with that message.
// It leaves the earlier session token, user name, stored password and rememberMe as they were. An
// empty base URL fails as Network and also keeps the session.
void TestAuthService::failedLoginLeavesTheSignedInStateAlone()
{
    signIn(QStringLiteral("zhangsan"), QStringLiteral("right"), true);
    QCOMPARE(m_log->names, QStringList{"loginSucceeded"});

    m_server->setRoute("POST", "/Login/v2",
                       HttpReply::json(R"({"token":"","message":"密码错误"})"));
    signIn(QStringLiteral("lisi"), QStringLiteral("wrong"), false);
    QCOMPARE(m_log->names, (QStringList{"loginSucceeded", "loginFailed"}));
    QCOMPARE(m_log->errors.last().kind, ErrorKind::Server);
    QCOMPARE(m_log->errors.last().message, QStringLiteral("密码错误"));
    QCOMPARE(m_api->session().token, QStringLiteral("tok-1"));
    QCOMPARE(m_auth->userName(), QStringLiteral("张三"));
    QCOMPARE(stored(QStringLiteral("password")), QStringLiteral("right"));
    QVERIFY(m_settings->rememberMe());

    // A server that cannot be reached fails the same way.
    m_api->setBaseUrl(QString());
    signIn(QStringLiteral("lisi"), QStringLiteral("wrong"), false);
    QCOMPARE(m_log->errors.last().kind, ErrorKind::Network);
    QCOMPARE(m_api->session().token, QStringLiteral("tok-1"));
}

void TestAuthService::autoLogin_data()
{
    QTest::addColumn<bool>("rememberMe");
    QTest::addColumn<QString>("storedUser");    // "<none>" = not stored
    QTest::addColumn<QString>("storedPassword");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("expectedSignals");
    QTest::addColumn<int>("requests");

    const QByteArray accepted = R"({"token":"tok-auto"})";
    QTest::newRow("not remembered") << false << "张三" << "pw" << accepted
                                    << QStringList{"loginRequired"} << 0;
    QTest::newRow("remembered but no credential file") << true << "<none>" << "<none>" << accepted
                                                       << QStringList{"loginRequired"} << 0;
    QTest::newRow("empty stored password") << true << "张三" << "" << accepted
                                           << QStringList{"loginRequired"} << 0;
    QTest::newRow("remembered credentials sign in") << true << "张三" << "pw" << accepted
                                                    << QStringList{"loginSucceeded"} << 1;
    QTest::newRow("server now refuses")
        << true << "张三" << "pw" << QByteArray(R"({"message":"密码已修改"})")
        << QStringList{"loginFailed"} << 1;
}

// The signals are compared once they arrive and again after 50 ms, so no late extra signal slips
// through. The expected Password is built with AuthService::passwordDigest from the stored
// password, so the request must use the same digest as an interactive login.
void TestAuthService::autoLogin()
{
    QFETCH(bool, rememberMe);
    QFETCH(QString, storedUser);
    QFETCH(QString, storedPassword);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, expectedSignals);
    QFETCH(int, requests);

    m_settings->setRememberMe(rememberMe);
    if (storedUser != "<none>")
        QVERIFY(m_credentials->save(QStringLiteral("username"), storedUser).ok);
    if (storedPassword != "<none>")
        QVERIFY(m_credentials->save(QStringLiteral("password"), storedPassword).ok);
    m_server->setRoute("POST", "/Login/v2", HttpReply::json(reply));

    m_auth->tryAutoLogin();
    QTRY_COMPARE(m_log->names, expectedSignals);
    spinEventLoop(50);
    QCOMPARE(m_log->names, expectedSignals);
    QCOMPARE(m_server->requestCount(), requests);
    if (requests > 0) {
        const QJsonObject body = m_server->lastRequest().json().object();
        QCOMPARE(body.value("UserName").toString(), storedUser);
        QCOMPARE(body.value("Password").toString(), AuthService::passwordDigest(storedPassword));
        // Remembered credentials survive a refusal.
        QCOMPARE(stored(QStringLiteral("password")), storedPassword);
        QVERIFY(m_settings->rememberMe());
    }
}

// Expiry clears the user name and drops the token from later requests, but keeps the stored
// credentials and rememberMe on disk. Logout resets the session to a default one, removes both
// credentials and turns rememberMe off, but keeps the last user name.
void TestAuthService::expiryKeepsRememberedLoginButLogoutForgetsIt()
{
    signIn(QStringLiteral("zhangsan"), QStringLiteral("pw"), true);

    m_auth->expireSession();
    QCOMPARE(m_log->names, (QStringList{"loginSucceeded", "sessionExpired"}));
    QCOMPARE(m_auth->userName(), QString());
    ResultCatcher<QByteArray> books;
    m_api->getBooks(books.callback());
    QVERIFY(books.wait());
    QVERIFY(!m_server->lastRequest().hasHeader("Authorization"));
    QCOMPARE(stored(QStringLiteral("username")), QStringLiteral("张三"));
    QCOMPARE(stored(QStringLiteral("password")), QStringLiteral("pw"));
    QVERIFY(SettingsStore(m_dir->path()).rememberMe());

    signIn(QStringLiteral("zhangsan"), QStringLiteral("pw"), true);
    m_auth->logout();
    QCOMPARE(m_log->names.last(), QStringLiteral("loggedOut"));
    QCOMPARE(m_api->session(), Session());
    QCOMPARE(stored(QStringLiteral("username")), QStringLiteral("<none>"));
    QCOMPARE(stored(QStringLiteral("password")), QStringLiteral("<none>"));
    SettingsStore reread(m_dir->path());
    QVERIFY(!reread.rememberMe());
    QCOMPARE(reread.lastUserName(), QStringLiteral("张三"));

    // Nothing is remembered any more, so the next start asks.
    m_auth->tryAutoLogin();
    QCOMPARE(m_log->names.last(), QStringLiteral("loginRequired"));
}

// The service and client need only a core application and its event loop.
QTEST_GUILESS_MAIN(TestAuthService)
#include "tst_authservice.moc"
