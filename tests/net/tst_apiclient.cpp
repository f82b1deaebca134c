// The HTTP transport against a real local server: request building, the
// decision between success, Server, Unauthorized, Network, Timeout and
// Cancelled, aborting, and replies that are broken in every way we know of.

#include "net/ApiClient.h"

#include "support/HttpTestServer.h"
#include "support/ResultCatcher.h"

#include <QTcpServer>
#include <QTest>

using namespace bw;
using namespace bw::test;

// Lets ErrorKind be a QTest data column and be read back with QFETCH in replyStatus.
Q_DECLARE_METATYPE(bw::ErrorKind)

namespace {

// The user-facing texts for Network, Cancelled and Timeout. They are compared exactly, so any
// change to the client's wording has to be made here too.
const QString kNetworkMessage = QStringLiteral("网络连接失败，请检查网络");
const QString kCancelledMessage = QStringLiteral("请求已取消");
const QString kTimeoutMessage = QStringLiteral("请求超时，请稍后重试");

// Builds a Session by aggregate initialisation in field order: user name, token, station.
Session session(const QString &user, const QString &token, const QString &station)
{
    return Session{user, token, station};
}

} // namespace

// Each test function gets a new server from init() and deletes it in cleanup(), so routes, held
// replies and request counts never carry over between functions or data rows.
class TestApiClient : public QObject {
    Q_OBJECT

private slots:
    // A failed QVERIFY in init() fails the current test function before its body runs.
    void init();
    void cleanup();

    void baseUrlIsTrimmedAndEndsInSlash();
    void requestWithoutTokenCarriesNoSessionHeaders();
    void sessionHeadersArePercentEncoded();
    void replyStatus_data();
    void replyStatus();
    void timeLimitEndsWithTimeoutNotCancelled();
    void abortAllCancelsEveryPendingRequest();
    void abortImageRequestsCancelsOnlyImageChats();
    void unusableBaseUrlFailsWithNetwork_data();
    void unusableBaseUrlFailsWithNetwork();
    void lostConnectionFailsWithNetwork();
    void destroyingTheClientDropsPendingRequests();
    void redirectsAreFollowedOnlyWithinTheServer();
    void sessionChangeClearsChatModelOnlyForNewUserOrToken();

private:
    // Owned by the test object; null between test functions.
    HttpTestServer *m_server = nullptr;
};

void TestApiClient::init()
{
    m_server = new HttpTestServer;
    QVERIFY(m_server->listen());
}

void TestApiClient::cleanup()
{
    delete m_server;
    m_server = nullptr;
}

void TestApiClient::baseUrlIsTrimmedAndEndsInSlash()
{
    const QString base = QStringLiteral("  http://127.0.0.1:%1/api  ").arg(m_server->port());
    ApiClient client(base);
    QCOMPARE(qobject_cast<IApiClient *>(&client), static_cast<IApiClient *>(&client));
    QCOMPARE(client.baseUrl(), QStringLiteral("http://127.0.0.1:%1/api/").arg(m_server->port()));

    m_server->setRoute("GET", "/api/Scrivo/GetBooks", HttpReply::json("[]"));
    ResultCatcher<QByteArray> caught;
    client.getBooks(caught.callback());
    QVERIFY(caught.wait());
    QCOMPARE(m_server->lastRequest().target, QByteArray("/api/Scrivo/GetBooks"));
    QVERIFY(caught.last().ok);

    client.setBaseUrl(QStringLiteral("http://example.test/"));
    QCOMPARE(client.baseUrl(), QStringLiteral("http://example.test/"));
    client.setBaseUrl(QStringLiteral("   "));
    QCOMPARE(client.baseUrl(), QString());
}

// With an empty token none of the three session headers is sent, even though the user name and
// station are set. The JSON Content-Type and Accept headers go out even on a GET with no body.
void TestApiClient::requestWithoutTokenCarriesNoSessionHeaders()
{
    ApiClient client(m_server->baseUrl());
    client.setSession(session(QStringLiteral("张三"), QString(), QStringLiteral("站")));
    ResultCatcher<QByteArray> caught;
    client.getJson(QStringLiteral("probe"), 5000, caught.callback());
    QVERIFY(caught.wait());

    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    QCOMPARE(request.header("Accept"), QByteArray("application/json"));
    QVERIFY(!request.hasHeader("Authorization"));
    QVERIFY(!request.hasHeader("Y-Username"));
    QVERIFY(!request.hasHeader("Y-Station"));
}

// Session headers are sent as percent-encoded UTF-8. Letters, digits and "-_.~" stay as they are,
// the space becomes %20 and "!" becomes %21. When the same extra header is given twice, the later
// value "two" is what the server sees. The body is compact JSON.
void TestApiClient::sessionHeadersArePercentEncoded()
{
    ApiClient client(m_server->baseUrl());
    client.setSession(session(QStringLiteral("张三"), QStringLiteral("tok.123"),
                              QStringLiteral("墨笺 A-z_0.9~!")));
    ResultCatcher<QByteArray> caught;
    client.postJson(QStringLiteral("probe"), QJsonObject{{QStringLiteral("k"), 1}},
                    {{"X-Extra", "one"}, {"X-Extra", "two"}}, 5000, caught.callback());
    QVERIFY(caught.wait());

    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.body, QByteArray(R"({"k":1})"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok.123"));
    QCOMPARE(request.header("Y-Username"), QByteArray("%E5%BC%A0%E4%B8%89"));
    QCOMPARE(request.header("Y-Station"), QByteArray("%E5%A2%A8%E7%AC%BA%20A-z_0.9~%21"));
    QCOMPARE(request.header("X-Extra"), QByteArray("two"));
}

// Any status below 400, 399 included, counts as success and passes the body on unchanged. 401 and
// 403 give Unauthorized, and the other error statuses give Server unless the body says otherwise:
// the 500 row with an "error" text is expected as Unauthorized. The message comes from a
// "message", "msg" or "error" field when the body has one. Empty, HTML or bare-number bodies get
// the generic text with the status, and detail is always the status as text.
void TestApiClient::replyStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail");

    const auto none = ErrorKind::None;
    QTest::newRow("200 passes the body on") << 200 << QByteArray("whatever") << true << none
                                            << "" << "";
    QTest::newRow("204 empty") << 204 << QByteArray() << true << none << "" << "";
    QTest::newRow("399 is still success") << 399 << QByteArray("x") << true << none << "" << "";
    QTest::newRow("401 with message")
        << 401 << QByteArray(R"({"message":"请先登录"})") << false << ErrorKind::Unauthorized
        << "请先登录" << "401";
    QTest::newRow("403 empty") << 403 << QByteArray() << false << ErrorKind::Unauthorized
                               << "服务器返回错误（HTTP 403）" << "403";
    QTest::newRow("500 empty") << 500 << QByteArray() << false << ErrorKind::Server
                               << "服务器返回错误（HTTP 500）" << "500";
    QTest::newRow("404 html page")
        << 404 << QByteArray("<html><body><h1>Not Found</h1></body></html>") << false
        << ErrorKind::Server << "服务器返回错误（HTTP 404）" << "404";
    QTest::newRow("400 with msg") << 400 << QByteArray(R"({"status":1,"msg":"参数错误"})")
                                  << false << ErrorKind::Server << "参数错误" << "400";
    QTest::newRow("500 naming missing rights")
        << 500 << QByteArray(R"({"error":"无权访问该资源"})") << false << ErrorKind::Unauthorized
        << "无权访问该资源" << "500";
    QTest::newRow("502 bare number") << 502 << QByteArray("502") << false << ErrorKind::Server
                                     << "服务器返回错误（HTTP 502）" << "502";
}

// The short spin after the first result checks that no second callback arrives. The numeric error
// code stays 0 in every row.
void TestApiClient::replyStatus()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(ErrorKind, kind);
    QFETCH(QString, message);
    QFETCH(QString, detail);

    m_server->setRoute("GET", "/probe", HttpReply::text(body, status));
    ApiClient client(m_server->baseUrl());
    ResultCatcher<QByteArray> caught;
    client.getJson(QStringLiteral("probe"), 5000, caught.callback());
    QVERIFY(caught.wait());
    spinEventLoop(20);
    QCOMPARE(caught.count(), 1);

    const Result<QByteArray> &result = caught.last();
    QCOMPARE(result.ok, ok);
    if (ok)
        QCOMPARE(result.value, body);
    QCOMPARE(result.error.kind, kind);
    QCOMPARE(result.error.message, message);
    QCOMPARE(result.error.detail, detail);
    QCOMPARE(result.error.code, 0);
}

// The held reply is never answered, so the 150 ms limit ends the request as Timeout rather than
// Cancelled. The pending count is already 0 when the callback runs.
void TestApiClient::timeLimitEndsWithTimeoutNotCancelled()
{
    m_server->setRoute("POST", "/AI/v2/Chat", HttpReply::held());
    ApiClient client(m_server->baseUrl());
    ChatOptions options;
    options.timeoutMs = 150;
    ResultCatcher<QString> caught;
    client.chatWithImages(QStringLiteral("s"), QStringLiteral("u"), {}, options, caught.callback());
    QVERIFY(caught.wait());
    QCOMPARE(caught.last().error.kind, ErrorKind::Timeout);
    QCOMPARE(caught.last().error.message, kTimeoutMessage);
    QCOMPARE(client.pendingCount(), 0);

    // A reply that arrives later changes nothing.
    m_server->releaseHeld();
    spinEventLoop(100);
    QCOMPARE(caught.count(), 1);

    // Within its limit, the same request succeeds; the limit is per request.
    m_server->setRoute("POST", "/AI/v2/Chat",
                       HttpReply{.status = 200, .body = R"({"Message":"好"})", .delayMs = 50});
    options.timeoutMs = 5000;
    client.chatWithImages(QStringLiteral("s"), QStringLiteral("u"), {}, options, caught.callback());
    QVERIFY(caught.wait(2));
    QVERIFY(caught.last().ok);
    QCOMPARE(caught.last().value, QStringLiteral("好"));
}

// Three different kinds of request are held on the server. Waiting for both the arrival and the
// held count makes sure all three are in flight before abortAll(). Each callback fires exactly
// once with Cancelled, and releasing the held replies afterwards adds nothing.
void TestApiClient::abortAllCancelsEveryPendingRequest()
{
    m_server->setRoute("*", "/Scrivo/GetBooks", HttpReply::held("[]"));
    m_server->setRoute("*", "/Login/v2", HttpReply::held(R"({"token":"t"})"));
    m_server->setRoute("*", "/AI/v2/Chat", HttpReply::held(R"({"Message":"m"})"));
    ApiClient client(m_server->baseUrl());

    ResultCatcher<QByteArray> books;
    ResultCatcher<LoginInfo> login;
    ResultCatcher<QString> chat;
    client.getBooks(books.callback());
    client.login(QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("s"), login.callback());
    client.chatWithImages(QStringLiteral("s"), QStringLiteral("u"), {QStringLiteral("img")}, {},
                          chat.callback());
    QVERIFY(m_server->waitForRequests(3));
    QTRY_COMPARE(m_server->heldCount(), 3);
    QCOMPARE(client.pendingCount(), 3);

    client.abortAll();
    QVERIFY(books.wait() && login.wait() && chat.wait());
    QCOMPARE(client.pendingCount(), 0);

    m_server->releaseHeld();
    spinEventLoop(100);
    QCOMPARE(books.count(), 1);
    QCOMPARE(login.count(), 1);
    QCOMPARE(chat.count(), 1);
    for (const AppError &error : {books.last().error, login.last().error, chat.last().error}) {
        QCOMPARE(error.kind, ErrorKind::Cancelled);
        QCOMPARE(error.message, kCancelledMessage);
    }
}

// Both image chats are cancelled, one on the default path and one on a custom path, so the choice
// does not follow the URL path. The word request stays pending, completes with its reply once
// released, and the image catcher stays at two results.
void TestApiClient::abortImageRequestsCancelsOnlyImageChats()
{
    m_server->setRoute("*", "/AI/v2/Chat", HttpReply::held(R"({"Message":"m"})"));
    m_server->setRoute("*", "/Custom/Ocr", HttpReply::held(R"({"Message":"m"})"));
    m_server->setRoute("*", "/AI/v2/ScrivoWords", HttpReply::held(R"({"Message":"词"})"));
    ApiClient client(m_server->baseUrl());

    ResultCatcher<QString> images;
    ResultCatcher<QString> words;
    ChatOptions custom;
    custom.path = QStringLiteral("Custom/Ocr");
    client.chatWithImages(QStringLiteral("s"), QStringLiteral("u"), {QStringLiteral("a")}, {},
                          images.callback());
    client.chatWithImages(QStringLiteral("s"), QStringLiteral("u"), {QStringLiteral("b")}, custom,
                          images.callback());
    client.generateWords(QStringLiteral("c"), {QStringLiteral("春")}, {}, {}, words.callback());
    QVERIFY(m_server->waitForRequests(3));
    QTRY_COMPARE(m_server->heldCount(), 3);

    client.abortImageRequests();
    QVERIFY(images.wait(2));
    QCOMPARE(images.at(0).error.kind, ErrorKind::Cancelled);
    QCOMPARE(images.at(1).error.kind, ErrorKind::Cancelled);
    QCOMPARE(words.count(), 0);
    QCOMPARE(client.pendingCount(), 1);

    m_server->releaseHeld();
    QVERIFY(words.wait());
    QVERIFY(words.last().ok);
    QCOMPARE(words.last().value, QStringLiteral("词"));
    QCOMPARE(images.count(), 2);
}

// "%1" is filled with the server's port at run time. These are URLs without a scheme, a path only,
// or nothing at all.
void TestApiClient::unusableBaseUrlFailsWithNetwork_data()
{
    QTest::addColumn<QString>("baseUrl");
    QTest::newRow("empty") << QString();
    QTest::newRow("host and port without scheme") << QStringLiteral("localhost:%1");
    QTest::newRow("address without scheme") << QStringLiteral("127.0.0.1:%1/");
    QTest::newRow("path only") << QStringLiteral("/api/");
}

// The failure must arrive through the event loop, exactly once, as Network. The server receives no
// request.
void TestApiClient::unusableBaseUrlFailsWithNetwork()
{
    QFETCH(QString, baseUrl);
    if (baseUrl.contains(QLatin1String("%1")))
        baseUrl = baseUrl.arg(m_server->port());
    ApiClient client(baseUrl);
    ResultCatcher<QByteArray> caught;
    client.getBooks(caught.callback());
    // Never from inside the starting call.
    QCOMPARE(caught.count(), 0);
    QVERIFY(caught.wait());
    spinEventLoop(20);
    QCOMPARE(caught.count(), 1);
    QCOMPARE(caught.last().error.kind, ErrorKind::Network);
    QCOMPARE(caught.last().error.message, kNetworkMessage);
    QCOMPARE(m_server->requestCount(), 0);
}

// A refused connection on a freed port and a server that hangs up without answering both map to
// Network with the same message.
void TestApiClient::lostConnectionFailsWithNetwork()
{
    // Nobody listens on a port that was just freed.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();

    ApiClient refused(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort));
    ResultCatcher<QByteArray> caught;
    refused.getBooks(caught.callback());
    QVERIFY(caught.wait());
    QCOMPARE(caught.last().error.kind, ErrorKind::Network);

    // A server that hangs up without answering.
    m_server->setRoute("GET", "/Scrivo/GetBooks", HttpReply{.dropConnection = true});
    ApiClient client(m_server->baseUrl());
    ResultCatcher<QByteArray> dropped;
    client.getBooks(dropped.callback());
    QVERIFY(dropped.wait());
    spinEventLoop(50);
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(dropped.last().error.kind, ErrorKind::Network);
    QCOMPARE(dropped.last().error.message, kNetworkMessage);
}

// Deleting the client while its request is held means the callback is never called, even after the
// server replies.
void TestApiClient::destroyingTheClientDropsPendingRequests()
{
    m_server->setRoute("GET", "/Scrivo/GetBooks", HttpReply::held("[]"));
    auto *client = new ApiClient(m_server->baseUrl());
    ResultCatcher<QByteArray> caught;
    client->getBooks(caught.callback());
    QVERIFY(m_server->waitForRequests(1));
    delete client;
    m_server->releaseHeld();
    spinEventLoop(100);
    QCOMPARE(caught.count(), 0);
}

// A 302 to another server is not followed: that server gets no request and so never sees the
// token. The 302 itself is reported as a Server error with detail "302", although a status below
// 400 otherwise counts as success. A 302 to the same server is followed, and the redirected
// request still carries the Bearer header.
void TestApiClient::redirectsAreFollowedOnlyWithinTheServer()
{
    HttpTestServer elsewhere;
    QVERIFY(elsewhere.listen());
    elsewhere.setFallback(HttpReply::json("[]"));
    // Builds a bare 302 reply whose Location header points at the given URL.
    const auto redirectTo = [](const QString &url) {
        return HttpReply{.status = 302, .headers = {{"Location", url.toUtf8()}}};
    };
    m_server->setRoute("GET", "/Scrivo/GetBooks", redirectTo(elsewhere.baseUrl() + "Scrivo/GetBooks"));
    m_server->setRoute("GET", "/moved", redirectTo(m_server->baseUrl() + "here"));
    m_server->setRoute("GET", "/here", HttpReply::json("[1]"));

    ApiClient client(m_server->baseUrl());
    client.setSession(session(QStringLiteral("u"), QStringLiteral("secret-token"), QStringLiteral("s")));

    // Another origin never sees the token, and the redirect is no answer.
    ResultCatcher<QByteArray> away;
    client.getBooks(away.callback());
    QVERIFY(away.wait());
    QCOMPARE(elsewhere.requestCount(), 0);
    QVERIFY(!away.last().ok);
    QCOMPARE(away.last().error.kind, ErrorKind::Server);
    QCOMPARE(away.last().error.detail, QStringLiteral("302"));

    ResultCatcher<QByteArray> home;
    client.getJson(QStringLiteral("moved"), 5000, home.callback());
    QVERIFY(home.wait());
    QVERIFY(home.last().ok);
    QCOMPARE(home.last().value, QByteArray("[1]"));
    QCOMPARE(m_server->lastRequest().path, QByteArray("/here"));
    QCOMPARE(m_server->lastRequest().header("Authorization"), QByteArray("Bearer secret-token"));
}

// The first Chat reply reports failure, the service model list offers svc/m1, and the second Chat
// reply succeeds; after that chatModel() is expected to be m1. A session change that only alters
// the station keeps the chosen model. A new token clears both the model and the service.
void TestApiClient::sessionChangeClearsChatModelOnlyForNewUserOrToken()
{
    // The chat model is only ever chosen by the chat fallback.
    m_server->setSequence("POST", "/AI/v2/Chat",
                          {HttpReply::json(R"({"Success":false,"Message":"模型不存在"})"),
                           HttpReply::json(R"({"Success":true,"Message":"答"})")});
    m_server->setRoute("GET", "/AI/v2/GetServiceModel",
                       HttpReply::json(R"([{"name":"svc","modelInfos":[{"name":"m1"}]}])"));
    ApiClient client(m_server->baseUrl());
    client.setSession(session(QStringLiteral("u"), QStringLiteral("t"), QStringLiteral("s1")));
    ResultCatcher<QString> caught;
    client.chat(QStringLiteral("s"), QStringLiteral("u"), caught.callback());
    QVERIFY(caught.wait());
    QCOMPARE(client.chatModel(), QStringLiteral("m1"));

    client.setSession(session(QStringLiteral("u"), QStringLiteral("t"), QStringLiteral("s2")));
    QCOMPARE(client.chatModel(), QStringLiteral("m1"));
    QCOMPARE(client.session().station, QStringLiteral("s2"));
    client.setSession(session(QStringLiteral("u"), QStringLiteral("t2"), QStringLiteral("s2")));
    QCOMPARE(client.chatModel(), QString());
    QCOMPARE(client.chatService(), QString());
}

// Only a core application is needed: the event loop drives the network and no widgets are created.
QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_apiclient.moc"
