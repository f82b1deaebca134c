// Accounts and sessions of the companion server, seen from outside: the
// command line, login, back-off, token expiry, 401/403 and registration.

#include "ServerHarness.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

using namespace bw::test;

// Each test starts its own server in a fresh data folder, except the table-driven refusals, which
// share one server with no accounts.
class TestServerAccounts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { m_shared.reset(); }
    void commandLineManagesAccounts();
    void commandLineRefusesBadUsage_data();
    void commandLineRefusesBadUsage();
    void serveRefusesBadConfig();
    void serveReportsItsPortAndStopsOnSigterm();
    void loginRightAndWrong();
    void loginRefusesBadBodies_data();
    void loginRefusesBadBodies();
    void booksAreServedWhileLoginsHash();
    void repeatedFailuresBackOff();
    void failuresFromOneAddressBackOff();
    void tokenExpires();
    void missingOrUnknownTokenIs401_data();
    void missingOrUnknownTokenIs401();
    void otherUserNameIs403();
    void secretsNeverStoredInClear();
    void dataFilesAreOwnerOnly();
    void registrationPage();

private:
    // One server without accounts for the table-driven refusals.
    ServerHarness &sharedServer()
    {
        // Created and started on first use only; start()'s result is not checked here, so callers
        // verify isRunning() themselves.
        if (!m_shared) {
            m_shared = std::make_unique<ServerHarness>();
            m_shared->start();
        }
        return *m_shared;
    }

    // Null until a test first asks for the shared server.
    std::unique_ptr<ServerHarness> m_shared;
};

void TestServerAccounts::initTestCase()
{
    // When PostgreSQL is asked for but cannot be used, every test in the class is skipped with the
    // reason.
    if (const QString problem = ServerHarness::postgresProblem(); !problem.isEmpty())
        QSKIP(qPrintable(problem));
}

void TestServerAccounts::commandLineManagesAccounts()
{
    // Account commands run on the data folder both before the server starts and while it runs; the
    // password comes from standard input as one line.
    ServerHarness server;
    const QString dir = server.dataDir();
    QVERIFY(server.addUser(QStringLiteral("alice"), QStringLiteral("first")));

    // A second adduser for an existing name fails with exit code 1, and the first password still
    // logs in below.
    CliResult again = server.run({"adduser", "--data-dir", dir, "alice"}, "other\n");
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.err.contains(QStringLiteral("账号已存在")), qPrintable(again.err));

    // An empty line is an empty password, which is refused.
    CliResult empty = server.run({"adduser", "--data-dir", dir, "bob"}, "\n");
    QCOMPARE(empty.exitCode, 1);
    QVERIFY(empty.err.contains(QStringLiteral("密码不能为空")));

    CliResult unknown = server.run({"passwd", "--data-dir", dir, "nobody"}, "x\n");
    QCOMPARE(unknown.exitCode, 1);
    QVERIFY(unknown.err.contains(QStringLiteral("账号不存在")));

    QVERIFY(server.start());
    HttpClient http(server.baseUrl());
    const QString oldToken = http.login("alice", "first");
    QVERIFY(!oldToken.isEmpty());

    // A new password ends the sessions of the old one.
    QCOMPARE(server.run({"passwd", "--data-dir", dir, "alice"}, "second\r\n").exitCode, 0);
    // The token from the old password is refused at once on the running server, and since "second"
    // then logs in, the "\r\n" after it was not taken as part of the password.
    QCOMPARE(http.get("Scrivo/GetBooks", HttpClient::bearer(oldToken)).status, 401);
    QVERIFY(http.login("alice", "first").isEmpty());
    const QString newToken = http.login("alice", "second");
    QVERIFY(!newToken.isEmpty());

    QVERIFY(server.addUser(QStringLiteral("bob"), QStringLiteral("pw")));
    CliResult users = server.run({"users", "--data-dir", dir});
    // One name per line, each ending in a newline.
    QCOMPARE(users.out, QStringLiteral("alice\nbob\n"));

    // Deleting an account ends its sessions too; deleting it again fails with exit code 1.
    QCOMPARE(server.run({"deluser", "--data-dir", dir, "alice"}).exitCode, 0);
    QCOMPARE(http.get("Scrivo/GetBooks", HttpClient::bearer(newToken)).status, 401);
    QVERIFY(http.login("alice", "second").isEmpty());
    QCOMPARE(server.run({"deluser", "--data-dir", dir, "alice"}).exitCode, 1);
    QVERIFY(server.stop());
}

void TestServerAccounts::commandLineRefusesBadUsage_data()
{
    // Exit code 2 marks wrong usage, 1 a well-formed command that failed. "@" stands for the data
    // folder and is replaced before the run.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("no command") << QStringList{} << 2 << QStringLiteral("用法");
    QTest::newRow("unknown command") << QStringList{"launch", "--data-dir", "@"} << 2 << QStringLiteral("未知命令");
    QTest::newRow("no data dir") << QStringList{"adduser", "alice"} << 2 << QStringLiteral("--data-dir");
    QTest::newRow("no name") << QStringList{"adduser", "--data-dir", "@"} << 2 << QStringLiteral("参数个数");
    QTest::newRow("bad listen") << QStringList{"serve", "--data-dir", "@", "--listen", "nowhere"} << 2
                                << QStringLiteral("监听地址");
    QTest::newRow("unknown option") << QStringList{"serve", "--data-dir", "@", "--port", "1"} << 2
                                    << QStringLiteral("未知选项");
    QTest::newRow("no database yet") << QStringList{"history", "--data-dir", "@", "alice"} << 1
                                     << QStringLiteral("没有服务器数据库");
}

void TestServerAccounts::commandLineRefusesBadUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    // On PostgreSQL the database does not live in the data folder, so the "no database yet" row
    // cannot happen there.
    if (ServerHarness::onPostgres() && QString::fromLatin1(QTest::currentDataTag()) == QLatin1String("no database yet"))
        QSKIP("the database is not in the data folder");
    ServerHarness server;
    arguments.replaceInStrings(QStringLiteral("@"), server.dataDir());
    const CliResult result = server.run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
}

void TestServerAccounts::serveRefusesBadConfig()
{
    ServerHarness server;
    // "tokenLifetimeSecs" is not the key tokenLifetimeSeconds used below; an unknown key stops
    // serve with exit code 1 and is named in the message.
    server.setConfig({{"tokenLifetimeSecs", 10}});
    const CliResult typo = server.run({"serve", "--data-dir", server.dataDir()});
    QCOMPARE(typo.exitCode, 1);
    QVERIFY2(typo.err.contains(QStringLiteral("未知的配置项：tokenLifetimeSecs")), qPrintable(typo.err));

    // A value of the wrong type is reported with the key's dotted path.
    server.setConfig({{"backoff", QJsonObject{{"baseDelayMs", "fast"}}}});
    const CliResult type = server.run({"serve", "--data-dir", server.dataDir()});
    QCOMPARE(type.exitCode, 1);
    QVERIFY2(type.err.contains(QStringLiteral("backoff.baseDelayMs")), qPrintable(type.err));
}

void TestServerAccounts::serveReportsItsPortAndStopsOnSigterm()
{
    // With the example configuration shipped next to the server; --listen
    // overrides its address.
    QFile example(QStringLiteral(BW_EXAMPLE_CONFIG));
    // BW_EXAMPLE_CONFIG is a path given by the build.
    QVERIFY(example.open(QIODevice::ReadOnly));
    ServerHarness server;
    server.setConfig(QJsonDocument::fromJson(example.readAll()).object());
    QVERIFY(server.start()); // checks the "listening on" line with a real port
    HttpClient http(server.baseUrl());
    // Unknown paths give 404, and a GET on the login endpoint gives 405, as logins are only
    // posted.
    QCOMPARE(http.get("no/such/endpoint").status, 404);
    QCOMPARE(http.get("Login/v2").status, 405);
    QVERIFY(server.stop());
    QVERIFY(!server.isRunning());
}

void TestServerAccounts::loginRightAndWrong()
{
    ServerHarness server;
    QVERIFY(server.addUser(QStringLiteral("张三"), QStringLiteral("春眠不觉晓")));
    QVERIFY(server.start());
    HttpClient http(server.baseUrl());

    // Spaces around the name are trimmed before the account is looked up.
    const HttpResult right = http.loginRequest(QStringLiteral("  张三 "), QStringLiteral("春眠不觉晓"));
    QCOMPARE(right.status, 200);
    QCOMPARE(right.json().value("status").toString(), QStringLiteral("ok"));
    const QJsonObject data = right.data().toObject();
    // Tokens are 64 lowercase hex characters.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(data.value("token").toString()).hasMatch());
    QCOMPARE(data.value("userName").toString(), QStringLiteral("张三"));
    const QDateTime expires = QDateTime::fromString(data.value("expireTime").toString(), Qt::ISODate);
    QVERIFY(expires.isValid());
    // The lifetime without configuration is expected to be about 30 days; the range leaves room
    // for how the day boundary falls.
    const qint64 days = QDateTime::currentDateTimeUtc().daysTo(expires);
    QVERIFY2(days >= 29 && days <= 30, qPrintable(data.value("expireTime").toString()));
    // A second login gets a different token.
    QVERIFY(http.login(QStringLiteral("张三"), QStringLiteral("春眠不觉晓")) != data.value("token").toString());

    // A wrong password and an unknown name get the same 400 and message, and no token, so the
    // reply does not tell which was wrong.
    for (const auto &[name, password] : {std::pair{QStringLiteral("张三"), QStringLiteral("wrong")},
                                         std::pair{QStringLiteral("李四"), QStringLiteral("春眠不觉晓")}}) {
        const HttpResult wrong = http.loginRequest(name, password);
        QCOMPARE(wrong.status, 400);
        QCOMPARE(wrong.message(), QStringLiteral("用户名或密码错误"));
        QVERIFY(!wrong.body.contains("token"));
    }
}

void TestServerAccounts::loginRefusesBadBodies_data()
{
    // Each body is malformed in its own way: not JSON, not an object, a field missing, a name of
    // the wrong type, or a name of spaces only.
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("not JSON") << QByteArray("UserName=alice");
    QTest::newRow("array") << QByteArray("[\"alice\"]");
    QTest::newRow("no password") << QByteArray(R"({"UserName":"alice"})");
    QTest::newRow("number name") << QByteArray(R"({"UserName":7,"Password":"x"})");
    QTest::newRow("empty name") << QByteArray(R"({"UserName":"  ","Password":"x"})");
}

void TestServerAccounts::loginRefusesBadBodies()
{
    QFETCH(QByteArray, body);
    QVERIFY(sharedServer().isRunning());
    HttpClient http(sharedServer().baseUrl());
    const HttpResult result = http.post("Login/v2", body);
    // Every malformed body gets 400 with a message and a null data field.
    QCOMPARE(result.status, 400);
    QVERIFY(!result.message().isEmpty());
    QCOMPARE(result.data(), QJsonValue(QJsonValue::Null));
}

void TestServerAccounts::booksAreServedWhileLoginsHash()
{
    // One thread serves requests and one hashes passwords. Had the requests'
    // thread hashed, the book list would wait behind every login sent
    // before it; on a pool of their own, it comes back while most of them
    // are still being hashed.
    ServerHarness server;
    // One request thread and one login thread, so the book list can only overtake the logins if
    // hashing runs apart from the requests.
    server.setConfig({{"threads", 1}, {"loginThreads", 1}});
    QVERIFY(server.addUser("alice", "pw"));
    QVERIFY(server.start());
    HttpClient http(server.baseUrl());
    const Headers auth = HttpClient::bearer(http.login("alice", "pw"));

    constexpr int kLogins = 8;
    // A manager per login, so the eight are not held back by one manager's limit on connections
    // per host and all reach the server at once.
    std::vector<std::unique_ptr<QNetworkAccessManager>> managers;
    int loginsDone = 0;
    for (int i = 0; i < kLogins; ++i) {
        managers.push_back(std::make_unique<QNetworkAccessManager>());
        QNetworkRequest request(QUrl(http.url("Login/v2")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const QJsonObject body{{"UserName", "alice"}, {"Password", ServerHarness::md5Hex("pw")}};
        QNetworkReply *reply = managers.back()->post(request, QJsonDocument(body).toJson());
        // Counts finished replies; the captured counter stays valid because the test waits for all
        // eight below.
        connect(reply, &QNetworkReply::finished, this, [&loginsDone] { ++loginsDone; });
    }
    // The first answer shows the logins are on the server and being hashed.
    QTRY_VERIFY_WITH_TIMEOUT(loginsDone >= 1, 10000);
    QCOMPARE(http.get("Scrivo/GetBooks", auth).status, 200);
    // At most four of the eight logins may have finished before the book list came back.
    QVERIFY2(loginsDone <= kLogins / 2, qPrintable(QString::number(loginsDone) + " logins were done first"));
    QTRY_COMPARE_WITH_TIMEOUT(loginsDone, kLogins, 30000);
}

void TestServerAccounts::repeatedFailuresBackOff()
{
    ServerHarness server;
    // Two free failures, then a lock starting at 800 ms that doubles each time, capped at 5000 ms.
    server.setConfig({{"backoff", QJsonObject{{"freeFailures", 2}, {"baseDelayMs", 800}, {"maxDelayMs", 5000}}}});
    QVERIFY(server.addUser("alice", "right"));
    QVERIFY(server.addUser("bob", "right"));
    QVERIFY(server.start());
    HttpClient http(server.baseUrl());

    // The first two guesses are free; the third starts an 800 ms lock.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(http.loginRequest("alice", "guess").status, 400);
    // Locked now: even the right password is refused, without a token.
    const HttpResult locked = http.loginRequest("alice", "right");
    // During the lock even the right password gets 429, with a Retry-After header.
    QCOMPARE(locked.status, 429);
    QVERIFY2(locked.message().contains(QStringLiteral("秒后再试")), qPrintable(locked.message()));
    QVERIFY(!locked.header("Retry-After").isEmpty());
    QVERIFY(!locked.body.contains("token"));
    // Another account from the same address is not affected.
    QVERIFY(!http.login("bob", "right").isEmpty());

    // 900 ms is past the 800 ms lock; the next guess is refused normally and starts a 1600 ms
    // lock.
    QThread::msleep(900);
    QCOMPARE(http.loginRequest("alice", "guess").status, 400);
    // The next lock is twice as long.
    QThread::msleep(900);
    // 900 ms into the 1600 ms lock it still holds.
    QCOMPARE(http.loginRequest("alice", "right").status, 429);
    // 1700 ms after the lock began it is over, and the right password works.
    QThread::msleep(800);
    QVERIFY(!http.login("alice", "right").isEmpty());
    // A right login clears the count.
    QCOMPARE(http.loginRequest("alice", "guess").status, 400);
    // Both guesses after the reset fall within the two free failures, so no lock follows.
    QCOMPARE(http.loginRequest("alice", "guess").status, 400);
    QVERIFY(!http.login("alice", "right").isEmpty());
}

void TestServerAccounts::failuresFromOneAddressBackOff()
{
    // Guessing across many names from one place is slowed down as well.
    ServerHarness server;
    // The per-account allowance of 100 is never reached here; only the address allowance of 3 can
    // lock, and 60 s keeps that lock in place for the rest of the test.
    server.setConfig({{"backoff", QJsonObject{{"freeFailures", 100}, {"addressFreeFailures", 3},
                                              {"baseDelayMs", 60000}}}});
    QVERIFY(server.addUser("alice", "right"));
    QVERIFY(server.start());
    HttpClient http(server.baseUrl());
    // Four failures across four different names exceed the address's three free ones.
    for (const char *name : {"a1", "a2", "a3", "a4"})
        QCOMPARE(http.loginRequest(name, "guess").status, 400);
    // The address lock reaches an account that never failed, even with its right password.
    QCOMPARE(http.loginRequest("alice", "right").status, 429);
}

void TestServerAccounts::tokenExpires()
{
    ServerHarness server;
    // A two-second lifetime; the sleep below waits 300 ms beyond it.
    server.setConfig({{"tokenLifetimeSeconds", 2}});
    QVERIFY(server.addUser("alice", "pw"));
    QVERIFY(server.start());
    HttpClient http(server.baseUrl());
    const QString token = http.login("alice", "pw");
    QCOMPARE(http.get("Scrivo/GetBooks", HttpClient::bearer(token)).status, 200);
    QThread::msleep(2300);
    const HttpResult expired = http.get("Scrivo/GetBooks", HttpClient::bearer(token));
    QCOMPARE(expired.status, 401);
    QVERIFY(expired.message().contains(QStringLiteral("登录信息已过期")));
}

void TestServerAccounts::missingOrUnknownTokenIs401_data()
{
    QTest::addColumn<Headers>("headers");
    // The basic scheme, an empty bearer and a well-formed but unknown 64-character token must all
    // be treated like a missing header.
    QTest::newRow("no header") << Headers{};
    QTest::newRow("basic scheme") << Headers{{"Authorization", "Basic YWxpY2U6cHc="}};
    QTest::newRow("empty bearer") << Headers{{"Authorization", "Bearer "}};
    QTest::newRow("unknown token") << HttpClient::bearer(QString(64, QLatin1Char('a')));
}

void TestServerAccounts::missingOrUnknownTokenIs401()
{
    QFETCH(Headers, headers);
    QVERIFY(sharedServer().isRunning());
    HttpClient http(sharedServer().baseUrl());
    // An endpoint with an empty body is fetched with GET, the others are posted with that body.
    const QList<std::pair<QString, QByteArray>> endpoints{
        {"Scrivo/GetBooks", {}},
        {"Scrivo/SaveBook", bookListBody({"A"})},
        {"AI/v2/GetServiceModel", {}},
        {"AI/v2/ScrivoWords", R"({"Context":"","Chars":["春"]})"},
        {"AI/v2/Chat", R"({"Prompts":[]})"},
    };
    for (const auto &[path, body] : endpoints) {
        const HttpResult result = body.isEmpty() ? http.get(path, headers) : http.post(path, body, headers);
        QCOMPARE(result.status, 401);
        // Missing and unknown tokens get the same 401 message as an expired one.
        QVERIFY2(result.message().contains(QStringLiteral("登录信息已过期")), qPrintable(path));
    }
}

void TestServerAccounts::otherUserNameIs403()
{
    ServerHarness server;
    QVERIFY(server.addUser(QStringLiteral("张三"), "pw"));
    QVERIFY(server.addUser("bob", "pw"));
    QVERIFY(server.start());
    HttpClient http(server.baseUrl());
    const QString token = http.login(QStringLiteral("张三"), "pw");

    Headers own = HttpClient::bearer(token);
    // Y-Username carries the name percent-encoded as UTF-8; the token's own name is allowed.
    own.append({QByteArray("Y-Username"), QUrl::toPercentEncoding(QStringLiteral("张三"))});
    QCOMPARE(http.get("Scrivo/GetBooks", own).status, 200);

    Headers other = HttpClient::bearer(token);
    // A name other than the token's is refused with 403, even though the token itself is valid.
    other.append({QByteArray("Y-Username"), QByteArray("bob")});
    const HttpResult refused = http.post("Scrivo/SaveBook", bookListBody({"A"}), other);
    QCOMPARE(refused.status, 403);
    QVERIFY(refused.message().contains(QStringLiteral("无权")));
    // Nothing was saved under either name.
    QCOMPARE(http.get("Scrivo/GetBooks", own).data(), QJsonValue(QJsonArray()));
}

void TestServerAccounts::secretsNeverStoredInClear()
{
    ServerHarness server;
    const QString password = QStringLiteral("correct horse");
    QVERIFY(server.addUser("alice", password));
    QVERIFY(server.start());
    HttpClient http(server.baseUrl());
    const QString token = http.login("alice", password);
    QVERIFY(!token.isEmpty());
    QCOMPARE(http.get("Scrivo/GetBooks", HttpClient::bearer(token)).status, 200);

    // The password, its MD5 hex as the client sends it, and the token.
    const QList<QByteArray> secrets{password.toUtf8(), ServerHarness::md5Hex(password).toUtf8(), token.toUtf8()};
    for (const QByteArray &secret : secrets)
        QVERIFY2(!server.output().toUtf8().contains(secret), "secret in the request log");
    QVERIFY(server.stop());
    if (ServerHarness::onPostgres())
        return; // the files below are SQLite's
    bool sawArgon = false;
    // Walks every file under the data folder after the server stopped, checking that none holds a
    // secret and that at least one holds an Argon2id hash string.
    QDirIterator files(server.dataDir(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        for (const QByteArray &secret : secrets)
            QVERIFY2(!bytes.contains(secret), qPrintable(file.fileName()));
        sawArgon = sawArgon || bytes.contains("$argon2id$");
    }
    QVERIFY(sawArgon);
}

void TestServerAccounts::dataFilesAreOwnerOnly()
{
    if (ServerHarness::onPostgres())
        QSKIP("the database is not in the data folder");
    // A data folder open to everyone, and a database an earlier version left
    // readable by everyone.
    ServerHarness server;
    QVERIFY(QDir().mkpath(server.dataDir()));
    // rwxr-xr-x: the folder readable and enterable by everyone.
    const auto everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                          | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                          | QFileDevice::ExeOther;
    QVERIFY(QFile::setPermissions(server.dataDir(), everyone));
    QVERIFY(server.addUser("alice", "pw"));
    const QString database = QDir(server.dataDir()).filePath("brushwise-server.db");
    // rw-r--r--: the database file readable by group and others.
    QVERIFY(QFile::setPermissions(database, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    QVERIFY(server.start());
    HttpClient http(server.baseUrl());
    const Headers auth = HttpClient::bearer(http.login("alice", "pw"));
    // The save makes the server write, so the -wal and -shm files exist as well.
    QCOMPARE(http.post("Scrivo/SaveBook", bookListBody({"A"}), auth).status, 200);

    // After the start no file in the data folder may be readable or writable by group or others,
    // including the database opened up above.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                        | QFileDevice::WriteOther;
    const QFileInfoList files = QDir(server.dataDir()).entryInfoList(QDir::Files);
    QVERIFY(files.size() >= 3); // the database with its -wal and -shm files
    for (const QFileInfo &file : files)
        QVERIFY2(!(file.permissions() & others), qPrintable(file.fileName()));
    QVERIFY(server.stop());
}

void TestServerAccounts::registrationPage()
{
    ServerHarness closed;
    QVERIFY(closed.start());
    HttpClient closedHttp(closed.baseUrl());
    // With registration off, both the form and its post are 404, and no account is made.
    QCOMPARE(closedHttp.get("service/registernow").status, 404);
    QCOMPARE(closedHttp.post("service/registernow", "name=eve&password=123456&password2=123456", {},
                             "application/x-www-form-urlencoded").status, 404);
    QVERIFY(closedHttp.login("eve", "123456").isEmpty());

    ServerHarness server;
    // registrationAttempts caps the posts from one address, at eight here.
    server.setConfig({{"registration", true}, {"registrationAttempts", 8}});
    QVERIFY(server.addUser("taken", "pw"));
    QVERIFY(server.start());
    HttpClient http(server.baseUrl()); // keeps the form's cookie like a browser
    const HttpResult form = http.get("service/registernow");
    QCOMPARE(form.status, 200);
    // The form is HTML and has the repeated-password field.
    QVERIFY(form.header("Content-Type").startsWith("text/html"));
    QVERIFY(form.body.contains("<form") && form.body.contains("password2"));
    // Not to be framed by another site.
    QCOMPARE(form.header("X-Frame-Options"), QByteArray("DENY"));
    QVERIFY(form.header("Content-Security-Policy").contains("frame-ancestors 'none'"));
    // Takes the value of the form's hidden csrf field.
    const QString token = QRegularExpression(QStringLiteral("name=\"csrf\" value=\"([^\"]+)\""))
                              .match(QString::fromUtf8(form.body)).captured(1);
    QVERIFY(!token.isEmpty());

    const auto submit = [](HttpClient &client, const QString &name, const QString &password,
                           const QString &repeated, const QString &csrf) {
        // Each value is percent-encoded first, so characters such as '+', ' ' and '&' reach the
        // server unchanged; the csrf value goes in as it is.
        QUrlQuery query;
        query.addQueryItem("name", QUrl::toPercentEncoding(name));
        query.addQueryItem("password", QUrl::toPercentEncoding(password));
        query.addQueryItem("password2", QUrl::toPercentEncoding(repeated));
        query.addQueryItem("csrf", csrf);
        return client.post("service/registernow", query.query(QUrl::FullyEncoded).toUtf8(), {},
                           "application/x-www-form-urlencoded");
    };
    const HttpResult mismatch = submit(http, QStringLiteral("小明"), "abcdef", "abcdeg", token);
    QCOMPARE(mismatch.status, 400);
    QVERIFY(QString::fromUtf8(mismatch.body).contains(QStringLiteral("两次输入的密码不一致")));
    // A three-character password is refused, while six characters are accepted below.
    QCOMPARE(submit(http, QStringLiteral("小明"), "abc", "abc", token).status, 400);
    // An existing name gives 409.
    QCOMPARE(submit(http, "taken", "abcdef", "abcdef", token).status, 409);
    // Names that differ only in case are the same account.
    QCOMPARE(submit(http, "TAKEN", "abcdef", "abcdef", token).status, 409);

    // The refused name is shown back HTML-escaped, never as markup.
    const HttpResult escaped = submit(http, QStringLiteral("<b>x"), "abc", "abc", token);
    QVERIFY(!escaped.body.contains("<b>x") && escaped.body.contains("&lt;b&gt;x"));

    // Without the page's token, or from another site (the token without the
    // cookie that came with it), nothing is created.
    QCOMPARE(submit(http, "mallory", "abcdef", "abcdef", {}).status, 403);
    HttpClient otherSite(server.baseUrl());
    QCOMPARE(submit(otherSite, "mallory", "abcdef", "abcdef", token).status, 403);
    QVERIFY(http.login("mallory", "abcdef").isEmpty());

    // The password with '+', a space and '&' works both for registering and for logging in.
    const HttpResult created = submit(http, QStringLiteral("小明"), "a+b c&d", "a+b c&d", token);
    QCOMPARE(created.status, 200);
    QVERIFY(QString::fromUtf8(created.body).contains(QStringLiteral("注册成功")));
    QVERIFY(!http.login(QStringLiteral("小明"), "a+b c&d").isEmpty());

    // Past eight posts from one address, the next ones wait.
    const HttpResult throttled = submit(http, "late", "abcdef", "abcdef", token);
    // This is the ninth post from the address, counting the refused and other-site ones, one past
    // the eight allowed.
    QCOMPARE(throttled.status, 429);
    QVERIFY(!throttled.header("Retry-After").isEmpty());
    QVERIFY(http.login("late", "abcdef").isEmpty());
}

// Runs the slots in order without a GUI application.
QTEST_GUILESS_MAIN(TestServerAccounts)
#include "tst_server_accounts.moc"
