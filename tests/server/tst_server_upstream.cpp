// The companion server's broker to upstream AI services, against a small
// OpenAI-compatible chat-completion server on 127.0.0.1 that records what
// it receives: how chats and word requests become completion requests (key,
// messages, picture parts, token limit), how answers, refusals for unsafe
// content and upstream failures come back, and that the key shows up in
// neither a reply nor the server's log.

#include "ServerHarness.h"
#include "support/HttpTestServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace bw::test;

namespace {

// Used in the service config, in the request headers, and inside the service name quoted by the
// failure messages.
const QString kService = QStringLiteral("校园AI");
// The key the fake upstream must receive in Authorization. It must appear in no reply body and
// nowhere in the server log.
const QByteArray kKey = "sk-test-5f1e0c9a77d24b1c";
// The config names this variable through apiKeyEnv, so the key reaches the server through the
// environment, not the config file.
const char *const kKeyVariable = "BW_TEST_UPSTREAM_KEY";

QJsonObject textPart(const QString &text)
{
    return {{"PartType", "Text"}, {"PartContent", text}};
}

// The system prompt always gets a text part, even an empty one, as textChatWithoutLimit sends.
QByteArray chatBody(const QString &system, const QString &user, const QStringList &images = {})
{
    QJsonArray userParts{textPart(user)};
    for (const QString &image : images)
        userParts.append(QJsonObject{{"PartType", "Image"}, {"PartContent", image}});
    const QJsonArray prompts{QJsonObject{{"Role", "system"}, {"Parts", QJsonArray{textPart(system)}}},
                             QJsonObject{{"Role", "user"}, {"Parts", userParts}}};
    return QJsonDocument(QJsonObject{{"Prompts", prompts}}).toJson(QJsonDocument::Compact);
}

Headers model(const QString &service, const QString &name, int forceLimit = 0)
{
    Headers headers{{"Y-ServiceName", QUrl::toPercentEncoding(service)}, {"Y-Model", name.toUtf8()}};
    // Y-ForceLimit is left out when forceLimit is 0, so textChatWithoutLimit can check that no
    // max_tokens goes upstream.
    if (forceLimit > 0)
        headers.append({"Y-ForceLimit", QByteArray::number(forceLimit)});
    return headers;
}

// A minimal chat-completion body with one choice. finishReason is "stop" unless a row needs
// another value, such as content_filter.
HttpReply completion(const QString &content, const QString &finishReason = QStringLiteral("stop"))
{
    const QJsonObject choice{{"index", 0},
                             {"message", QJsonObject{{"role", "assistant"}, {"content", content}}},
                             {"finish_reason", finishReason}};
    return HttpReply::json(QJsonDocument(QJsonObject{{"id", "c1"}, {"choices", QJsonArray{choice}}})
                               .toJson(QJsonDocument::Compact));
}

// A fixed small PNG kept as bytes, so both its data URL and its bare Base64 form can be built from
// it.
const QByteArray kPngBytes = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");

QString pngDataUrl()
{
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(kPngBytes.toBase64());
}

} // namespace

// Makes HttpReply usable as a QTest data column in failuresBecomeClearMessages_data.
Q_DECLARE_METATYPE(bw::test::HttpReply)

class TestServerUpstream : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Runs before each test function and each data row, so requestCount and lastRequest see only
    // that case's traffic.
    void init() { m_upstream.clearRequests(); }
    void chatBecomesCompletionRequest();
    void textChatWithoutLimit();
    void wordRequestComposesInstruction();
    void failuresBecomeClearMessages_data();
    void failuresBecomeClearMessages();
    void refusedBeforeReachingUpstream_data();
    void refusedBeforeReachingUpstream();
    void slowUpstreamDoesNotHoldBackOtherRequests();
    void keyNeverInLog();

private:
    HttpResult chat(const QByteArray &body, const Headers &headers)
    {
        return m_http->post("AI/v2/Chat", body, m_auth + headers);
    }
    QJsonObject lastUpstreamBody() const { return m_upstream.lastRequest().json().object(); }

    HttpTestServer m_upstream;
    std::unique_ptr<ServerHarness> m_server;
    std::unique_ptr<HttpClient> m_http;
    Headers m_auth;
};

void TestServerUpstream::initTestCase()
{
    // The upstream must listen first, because its base URL, and so the port, goes into the service
    // config.
    QVERIFY(m_upstream.listen());
    // Set before the server starts, so the server can read the key. The second variable is unset
    // so that the "未配密钥" service has no key.
    qputenv(kKeyVariable, kKey);
    qunsetenv("BW_TEST_UNSET_KEY");
    const QString baseUrl = m_upstream.baseUrl() + QStringLiteral("v1/");
    // Three services on the same upstream. The first has a key and two models: vision-pro marked
    // isViewer and text-lite without it. The second names a variable that is not set. The third
    // has no apiKeyEnv at all. The timeout of 2 seconds is what the "too slow" row exceeds.
    const QJsonArray services{
        QJsonObject{{"name", kService},
                    {"baseUrl", baseUrl},
                    {"apiKeyEnv", kKeyVariable},
                    {"timeoutSeconds", 2},
                    {"models", QJsonArray{QJsonObject{{"name", "vision-pro"}, {"showName", "看图模型"},
                                                      {"priceRate", 2}, {"isViewer", true}},
                                          QJsonObject{{"name", "text-lite"}, {"priceRate", 0.5}}}}},
        QJsonObject{{"name", "未配密钥"},
                    {"baseUrl", baseUrl},
                    {"apiKeyEnv", "BW_TEST_UNSET_KEY"},
                    {"models", QJsonArray{QJsonObject{{"name", "m"}}}}},
        QJsonObject{{"name", "本机模型"},
                    {"baseUrl", baseUrl},
                    {"models", QJsonArray{QJsonObject{{"name", "local-7b"}}}}}};
    m_server = std::make_unique<ServerHarness>();
    m_server->setConfig({{"services", services}, {"ocr", QJsonObject{{"enabled", false}}}});
    QVERIFY(m_server->addUser("alice", "pw"));
    QVERIFY(m_server->start());
    m_http = std::make_unique<HttpClient>(m_server->baseUrl());
    m_auth = HttpClient::bearer(m_http->login("alice", "pw"));
}

void TestServerUpstream::cleanupTestCase()
{
    m_server.reset();
    // The key is removed from the environment only after the server has stopped.
    qunsetenv(kKeyVariable);
}

void TestServerUpstream::chatBecomesCompletionRequest()
{
    m_upstream.setRoute("POST", "/v1/chat/completions", completion(R"({"title":"春雨"})"));
    const QString bareBase64 = QString::fromLatin1(kPngBytes.toBase64());
    const HttpResult result = chat(chatBody("系统提示", "请识别图片", {pngDataUrl(), bareBase64}),
                                   model(kService, "vision-pro", 8192) + Headers{{"Y-ForceThink", "100"}});
    QCOMPARE(result.status, 200);
    QCOMPARE(result.data().toObject().value("Success"), QJsonValue(true));
    QCOMPARE(result.data().toObject().value("Message").toString(), QStringLiteral(R"({"title":"春雨"})"));

    QCOMPARE(m_upstream.requestCount(), 1);
    const RecordedRequest request = m_upstream.lastRequest();
    QCOMPARE(request.path, QByteArray("/v1/chat/completions"));
    QCOMPARE(request.header("Authorization"), "Bearer " + kKey);
    QVERIFY(request.header("Content-Type").startsWith("application/json"));
    const QJsonObject body = request.json().object();
    QCOMPARE(body.value("model").toString(), QStringLiteral("vision-pro"));
    QCOMPARE(body.value("max_tokens"), QJsonValue(8192));
    const QJsonArray messages = body.value("messages").toArray();
    QCOMPARE(messages.size(), 2);
    // A system prompt made only of text becomes a plain string content, not an array of parts.
    QCOMPARE(messages.at(0).toObject(), (QJsonObject{{"role", "system"}, {"content", "系统提示"}}));
    QCOMPARE(messages.at(1).toObject().value("role").toString(), QStringLiteral("user"));
    const QJsonArray parts = messages.at(1).toObject().value("content").toArray();
    // One text part plus two pictures: the text goes first, then each picture as an image_url
    // part.
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts.at(0).toObject(), (QJsonObject{{"type", "text"}, {"text", "请识别图片"}}));
    // Pictures go on in the form and order the client sent them.
    for (const auto &[index, url] : {std::pair{1, pngDataUrl()}, std::pair{2, bareBase64}}) {
        QCOMPARE(parts.at(index).toObject().value("type").toString(), QStringLiteral("image_url"));
        QCOMPARE(parts.at(index).toObject().value("image_url").toObject().value("url").toString(), url);
    }
}

void TestServerUpstream::textChatWithoutLimit()
{
    m_upstream.setRoute("POST", "/v1/chat/completions", completion("你好！"));
    const HttpResult result = chat(chatBody("", "你好"), model("本机模型", "local-7b"));
    QCOMPARE(result.data().toObject().value("Message").toString(), QStringLiteral("你好！"));
    const RecordedRequest request = m_upstream.lastRequest();
    // The local service has no apiKeyEnv, so no Authorization header is sent at all.
    QVERIFY(!request.hasHeader("Authorization")); // this service takes no key
    const QJsonObject body = request.json().object();
    QVERIFY(!body.contains("max_tokens"));
    // A user prompt without pictures goes as a plain string content, unlike the array of parts in
    // chatBody with images.
    QCOMPARE(body.value("messages").toArray().at(1).toObject(), (QJsonObject{{"role", "user"}, {"content", "你好"}}));
}

void TestServerUpstream::wordRequestComposesInstruction()
{
    const QString answer = QStringLiteral(R"({"词语":[{"生字":"春","词汇":["春天","春雨"]}]})");
    m_upstream.setRoute("POST", "/v1/chat/completions", completion(answer));
    // Chars holds a Latin letter and a repeated character. The instruction expected below lists "春
    // 雨": the repeat is dropped, order is kept, the letter is left out, and the entries are joined
    // by spaces.
    const QJsonObject request{{"Context", "春雨轻轻下，小草悄悄长。"}, {"Chars", QJsonArray{"春", "雨", "a", "春"}}};
    const HttpResult result = m_http->post("AI/v2/ScrivoWords", QJsonDocument(request).toJson(QJsonDocument::Compact),
                                           m_auth + model(kService, "text-lite", 4096)
                                               + Headers{{"Y-ForceThink", "100"}});
    QCOMPARE(result.data().toObject().value("Success"), QJsonValue(true));
    QCOMPARE(result.data().toObject().value("Message").toString(), answer);

    const QJsonObject body = lastUpstreamBody();
    QCOMPARE(body.value("model").toString(), QStringLiteral("text-lite"));
    QCOMPARE(body.value("max_tokens"), QJsonValue(4096));
    const QJsonArray messages = body.value("messages").toArray();
    QCOMPARE(messages.size(), 2);
    // The system message carries the instruction and must name the three JSON keys the answer is
    // expected to use.
    const QString instruction = messages.at(0).toObject().value("content").toString();
    for (const QString &key : {QStringLiteral("\"词语\""), QStringLiteral("\"生字\""), QStringLiteral("\"词汇\"")})
        QVERIFY2(instruction.contains(key), qPrintable(instruction));
    const QString user = messages.at(1).toObject().value("content").toString();
    QVERIFY2(user.contains(QStringLiteral("春雨轻轻下，小草悄悄长。")), qPrintable(user));
    QVERIFY2(user.contains(QStringLiteral("生字=>春 雨\n")), qPrintable(user));

    // Nothing to build words for: answered without asking upstream.
    m_upstream.clearRequests();
    // With only non-Chinese characters nothing is left to ask about. An empty word list is
    // answered locally and upstream sees no request.
    const HttpResult none = m_http->post("AI/v2/ScrivoWords", R"({"Context":"","Chars":["a","1"]})",
                                         m_auth + model(kService, "text-lite"));
    QCOMPARE(none.data().toObject().value("Success"), QJsonValue(true));
    QCOMPARE(QJsonDocument::fromJson(none.data().toObject().value("Message").toString().toUtf8())
                 .object().value(QStringLiteral("词语")).toArray().size(), 0);
    QCOMPARE(m_upstream.requestCount(), 0);
}

void TestServerUpstream::failuresBecomeClearMessages_data()
{
    QTest::addColumn<HttpReply>("upstream");
    QTest::addColumn<QString>("message");
    // The prefix the failure messages use to name the service, so each row checks that the right
    // service is named.
    const QString name = QStringLiteral("AI 服务“%1”").arg(kService);
    // A content_filter finish reason counts as a refusal even though some content came back.
    QTest::newRow("answer cut by the content filter")
        << completion("部分内容", "content_filter") << QStringLiteral("内容不当");
    // Three providers' error shapes for unsafe content, all turned into the same
    // inappropriate-content message.
    QTest::newRow("OpenAI-style refusal") << HttpReply::json(
        R"({"error":{"message":"The response was filtered","type":"invalid_request_error","code":"content_filter"}})", 400)
                                          << QStringLiteral("内容不当");
    QTest::newRow("Qwen-style refusal") << HttpReply::json(
        R"({"error":{"code":"data_inspection_failed","message":"Input data may contain inappropriate content."}})", 400)
                                        << QStringLiteral("内容不当");
    QTest::newRow("Zhipu-style refusal") << HttpReply::json(
        R"({"error":{"code":"1301","message":"系统检测到输入或生成内容可能包含不安全或敏感内容"}})", 400)
                                         << QStringLiteral("内容不当");
    // The upstream echoes the key in its error text. The check on the reply body below requires
    // the key to be kept out of the client's answer.
    QTest::newRow("wrong key, echoed") << HttpReply::json(
        "{\"error\":{\"message\":\"Incorrect API key provided: " + kKey + "\"}}", 401)
                                       << name + QStringLiteral("不接受服务器的密钥（HTTP 401）");
    QTest::newRow("other 4xx") << HttpReply::json(R"({"error":{"message":"bad"}})", 400)
                               << name + QStringLiteral("拒绝了这次请求（HTTP 400）");
    QTest::newRow("unknown model") << HttpReply::json("{}", 404) << QStringLiteral("模型不存在");
    QTest::newRow("rate limit") << HttpReply::json("{}", 429) << QStringLiteral("繁忙或额度已用完（HTTP 429）");
    QTest::newRow("5xx") << HttpReply::text("upstream broke", 502) << name + QStringLiteral("暂时出错（HTTP 502）");
    // A redirect to another path on the same upstream. The last check in the test requires that
    // nothing is sent there.
    QTest::newRow("redirect") << HttpReply{.status = 302, .headers = {{"Location", m_upstream.baseUrl().toUtf8() + "steal"}}}
                              << QStringLiteral("地址已改变（HTTP 302）");
    QTest::newRow("not JSON") << HttpReply::text("<html>") << QStringLiteral("返回的内容无法读取");
    QTest::newRow("empty answer") << completion("  ") << QStringLiteral("没有返回内容");
    // 4000 ms is over the configured 2-second timeout, so the server gives up first.
    QTest::newRow("too slow") << HttpReply{.body = "{}", .delayMs = 4000}
                              << name + QStringLiteral("在 2 秒内没有回答");
    QTest::newRow("connection dropped") << HttpReply{.dropConnection = true} << QStringLiteral("无法连接");
}

void TestServerUpstream::failuresBecomeClearMessages()
{
    QFETCH(HttpReply, upstream);
    QFETCH(QString, message);
    m_upstream.setRoute("POST", "/v1/chat/completions", upstream);
    const HttpResult result = chat(chatBody("s", "u"), model(kService, "text-lite"));
    // Upstream failures reach the client as HTTP 200 with Success false, not as HTTP errors.
    QCOMPARE(result.status, 200);
    const QJsonObject reply = result.data().toObject();
    QCOMPARE(reply.value("Success"), QJsonValue(false));
    QVERIFY2(reply.value("Message").toString().contains(message), qPrintable(reply.value("Message").toString()));
    QVERIFY(!result.body.contains(kKey));
    // At least one request reached upstream, so the message comes from upstream's answer and not
    // from a refusal made before it.
    QVERIFY(m_upstream.requestCount() >= 1);
    QCOMPARE(m_upstream.requestCount("/steal"), 0); // the key does not follow a redirect
}

void TestServerUpstream::refusedBeforeReachingUpstream_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // An unknown model in a known service gets the same message as an unknown service.
    QTest::newRow("unknown model") << chatBody("s", "u") << model(kService, "gpt-9") << 200
                                   << QStringLiteral("所选服务不可用");
    QTest::newRow("unknown service") << chatBody("s", "u") << model("别的服务", "x") << 200
                                     << QStringLiteral("所选服务不可用");
    QTest::newRow("key variable not set") << chatBody("s", "u") << model("未配密钥", "m") << 200
                                          << QStringLiteral("尚未配置好");
    // text-lite is not marked isViewer, so a picture sent to it is refused. The request itself is
    // fine, so the status is 200.
    QTest::newRow("picture for a text model") << chatBody("s", "u", {pngDataUrl()}) << model(kService, "text-lite")
                                              << 200 << QStringLiteral("不能识别图片");
    QTest::newRow("GIF picture") << chatBody("s", "u", {"data:image/gif;base64,R0lGODlhAQABAAAAACw="})
                                 << model(kService, "vision-pro") << 400
                                 << QStringLiteral("只支持 JPEG、PNG 或 WebP 格式的图片");
    // Only an invalid request shape, such as an unknown Role, fails as HTTP 400, with a message
    // naming the field.
    QTest::newRow("unknown role") << QByteArray(R"({"Prompts":[{"Role":"tool","Parts":[]}]})")
                                  << model(kService, "text-lite") << 400 << QStringLiteral("Role");
}

void TestServerUpstream::refusedBeforeReachingUpstream()
{
    QFETCH(QByteArray, body);
    QFETCH(Headers, headers);
    QFETCH(int, status);
    QFETCH(QString, message);
    // A succeeding route is set, so only the zero request count, not the reply, shows the refusal
    // came before upstream.
    m_upstream.setRoute("POST", "/v1/chat/completions", completion("不该到这里"));
    const HttpResult result = chat(body, headers);
    QCOMPARE(result.status, status);
    const QString text = status == 200 ? result.data().toObject().value("Message").toString() : result.message();
    QVERIFY2(text.contains(message), qPrintable(text));
    QCOMPARE(m_upstream.requestCount(), 0);
}

void TestServerUpstream::slowUpstreamDoesNotHoldBackOtherRequests()
{
    // The upstream keeps this answer back until releaseHeld, so the chat stays pending for as long
    // as the test needs.
    m_upstream.setRoute("POST", "/v1/chat/completions", HttpReply::held(completion("慢慢来").body));
    QNetworkRequest request(QUrl(m_http->url("AI/v2/Chat")));
    request.setRawHeader("Content-Type", "application/json");
    for (const auto &header : m_auth + model(kService, "text-lite"))
        request.setRawHeader(header.first, header.second);
    QNetworkReply *waiting = m_http->manager().post(request, chatBody("s", "u"));
    // Waits until the chat has reached upstream, so the book requests below really overlap it.
    QTRY_COMPARE(m_upstream.heldCount(), 1);

    // Several at once, while the chat waits for upstream.
    QList<QNetworkReply *> books;
    // Eight book requests are started before any is collected, so they are in flight together
    // while the chat waits.
    for (int i = 0; i < 8; ++i) {
        QNetworkRequest get(QUrl(m_http->url("Scrivo/GetBooks")));
        for (const auto &header : m_auth)
            get.setRawHeader(header.first, header.second);
        books.append(m_http->manager().get(get));
    }
    for (QNetworkReply *reply : books)
        QCOMPARE(collect(reply).status, 200);
    const HttpResult models = m_http->get("AI/v2/GetServiceModel", m_auth);
    QCOMPARE(models.status, 200);
    // Still pending after all nine other requests were answered, which shows the waiting chat held
    // none of them back.
    QVERIFY(!waiting->isFinished());

    m_upstream.releaseHeld();
    QCOMPARE(collect(waiting).data().toObject().value("Message").toString(), QStringLiteral("慢慢来"));
}

void TestServerUpstream::keyNeverInLog()
{
    // Every test before has gone through the log; the key is in none of it.
    const QString log = m_server->output() + m_server->errors();
    // The failure rows' upstream statuses were logged, so the log holds those cases' output. The
    // key must still be absent from it.
    QVERIFY(log.contains(QStringLiteral("HTTP 401"))); // the failures were logged
    QVERIFY(!log.contains(QString::fromLatin1(kKey)));
}

QTEST_GUILESS_MAIN(TestServerUpstream)
#include "tst_server_upstream.moc"
