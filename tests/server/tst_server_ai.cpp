// The AI endpoints of the companion server: the model list, the built-in
// dictionary's word replies, and which service answers which request.

#include "ServerHarness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace bw::test;

namespace {

// True when every UTF-16 unit of word lies in one of three CJK ideograph blocks: Extension A, the
// main Unified block or the Compatibility Ideographs. A character outside the Basic Multilingual
// Plane fails, because its two surrogate units fall outside every range.
bool allHan(const QString &word)
{
    for (const QChar c : word) {
        const ushort u = c.unicode();
        if (!((u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF)))
            return false;
    }
    // Reached only when no unit was rejected, so an empty word gives true; the caller checks the
    // length on its own.
    return true;
}

} // namespace

// All slots share one server, started once in initTestCase with the offline recognition off and
// one remote service configured, and one logged-in account whose bearer header goes on every
// request.
class TestServerAi : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { m_server.reset(); }
    void modelListHasDictionaryAndConfiguredServices();
    void wordReplyHasWordsForEachCharacter_data();
    void wordReplyHasWordsForEachCharacter();
    void wordReplyPrefersWordsOfTheLesson();
    void serviceChoice_data();
    void serviceChoice();
    void chatHasNoDefaultService();
    void badBodiesAre400_data();
    void badBodiesAre400();

private:
    HttpResult words(const QByteArray &body, const Headers &extra = {});

    // Created in initTestCase and destroyed in cleanupTestCase, so every slot talks to the same
    // running server.
    std::unique_ptr<ServerHarness> m_server;
    std::unique_ptr<HttpClient> m_http;
    // Bearer header from the login in initTestCase; words() and the other requests add it in front
    // of their own headers.
    Headers m_auth;
};

void TestServerAi::initTestCase()
{
    // The order matters: the config and the user must be in place before start(), the client needs
    // the base URL that only exists after start(), and the login needs the client.
    m_server = std::make_unique<ServerHarness>();
    // The offline recognition and the upstream broker have tests of their own.
    m_server->setConfig({{"ocr", QJsonObject{{"enabled", false}}},
                         {"services", QJsonArray{QJsonObject{
                             {"name", "远程服务"},
                             {"baseUrl", "http://127.0.0.1:9/v1"},
                             {"models", QJsonArray{QJsonObject{{"name", "vision-1"},
                                                               {"showName", "看图模型"},
                                                               {"priceRate", 1.5},
                                                               {"isViewer", true}}}}}}}});
    // The remote service's base URL is a local address where the "configured, unreachable" row of
    // serviceChoice expects the connection to fail.
    QVERIFY(m_server->addUser("alice", "pw"));
    QVERIFY(m_server->start());
    m_http = std::make_unique<HttpClient>(m_server->baseUrl());
    m_auth = HttpClient::bearer(m_http->login("alice", "pw"));
}

// Posts body to the word endpoint with the account's bearer header followed by extra, which
// carries the per-test service and model headers.
HttpResult TestServerAi::words(const QByteArray &body, const Headers &extra)
{
    return m_http->post("AI/v2/ScrivoWords", body, m_auth + extra);
}

void TestServerAi::modelListHasDictionaryAndConfiguredServices()
{
    // Exactly two services are expected, the built-in dictionary first and the configured one
    // second, so the indexes below depend on that order.
    const HttpResult result = m_http->get("AI/v2/GetServiceModel", m_auth);
    QCOMPARE(result.status, 200);
    const QJsonArray services = result.data().toArray();
    QCOMPARE(services.size(), 2);
    const QJsonObject dictionary = services.at(0).toObject();
    QCOMPARE(dictionary.value("name").toString(), QStringLiteral("本地词典"));
    const QJsonObject model = dictionary.value("modelInfos").toArray().at(0).toObject();
    QCOMPARE(model.value("name").toString(), QStringLiteral("dictionary"));
    QVERIFY(!model.value("showName").toString().isEmpty());
    // The dictionary is free and cannot look at images, which the configured model's values below
    // are compared against.
    QCOMPARE(model.value("priceRate"), QJsonValue(0));
    QCOMPARE(model.value("isViewer"), QJsonValue(false));

    const QJsonObject remote = services.at(1).toObject();
    QCOMPARE(remote.value("name").toString(), QStringLiteral("远程服务"));
    const QJsonObject vision = remote.value("modelInfos").toArray().at(0).toObject();
    QCOMPARE(vision.value("name").toString(), QStringLiteral("vision-1"));
    QCOMPARE(vision.value("showName").toString(), QStringLiteral("看图模型"));
    QCOMPARE(vision.value("priceRate"), QJsonValue(1.5));
    QCOMPARE(vision.value("isViewer"), QJsonValue(true));
    // A configured vision model does every job.
    QCOMPARE(vision.value("jobs").toArray(), (QJsonArray{"words", "chat", "lessonOcr"}));
}

// Each row lists the characters sent and the characters that should get an entry, joined in the
// order the reply must give them.
void TestServerAi::wordReplyHasWordsForEachCharacter_data()
{
    QTest::addColumn<QStringList>("chars");
    QTest::addColumn<QString>("expected"); // the characters that get an entry, in order
    QTest::newRow("common") << QStringList{"春", "天", "花"} << QStringLiteral("春天花");
    // A repeated character gets one entry, at the place of its first occurrence.
    QTest::newRow("duplicates once") << QStringList{"山", "山", "水"} << QStringLiteral("山水");
    // Latin letters, digits, punctuation and an empty string get no entry; only the Han character
    // is answered.
    QTest::newRow("non-Han skipped") << QStringList{"a", "1", "，", "", "雨"} << QStringLiteral("雨");
    // A string of two characters counts only its first one.
    QTest::newRow("first character only") << QStringList{"月亮"} << QStringLiteral("月");
    // A character inside the accepted Han ranges for which the dictionary knows no words gets no
    // entry, so the expected string is empty.
    QTest::newRow("no words known") << QStringList{"㐀"} << QString();
}

// The Y-ForceLimit and Y-ForceThink headers go with every row, so the dictionary reply is checked
// with them present.
void TestServerAi::wordReplyHasWordsForEachCharacter()
{
    QFETCH(QStringList, chars);
    QFETCH(QString, expected);
    const QJsonObject body{{"Context", ""}, {"Chars", QJsonArray::fromStringList(chars)}};
    const HttpResult result = words(QJsonDocument(body).toJson(QJsonDocument::Compact),
                                    {{"Y-ForceLimit", "4096"}, {"Y-ForceThink", "100"}});
    QCOMPARE(result.status, 200);
    const QJsonObject reply = result.data().toObject();
    // Success is true and the status 200 on every row, even the one where no character gets an
    // entry.
    QCOMPARE(reply.value("Success"), QJsonValue(true));

    QJsonParseError error;
    // Message holds JSON as text, so it is parsed a second time; a parse error fails the row
    // before the items are read.
    const QJsonDocument text = QJsonDocument::fromJson(reply.value("Message").toString().toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray items = text.object().value(QStringLiteral("词语")).toArray();
    QString got;
    for (const QJsonValue &item : items) {
        const QString c = item.toObject().value(QStringLiteral("生字")).toString();
        // Each entry names exactly one character, and the words listed for it are checked against
        // that character.
        QCOMPARE(c.size(), 1);
        got += c;
        const QJsonArray list = item.toObject().value(QStringLiteral("词汇")).toArray();
        // One to five words per character; each word has two to four characters, contains the
        // character it belongs to and is all Han.
        QVERIFY(!list.isEmpty() && list.size() <= 5);
        for (const QJsonValue &w : list) {
            const QString word = w.toString();
            QVERIFY2(word.size() >= 2 && word.size() <= 4 && word.contains(c) && allHan(word), qPrintable(word));
        }
    }
    // Comparing the joined characters checks at once which characters were answered and in which
    // order.
    QCOMPARE(got, expected);
}

void TestServerAi::wordReplyPrefersWordsOfTheLesson()
{
    // Returns the first word given for the one character sent with the given Context. If any level
    // of the reply is missing, Qt's value() and at() yield undefined values, and the result is an
    // empty string.
    const auto firstWord = [this](const QString &context) {
        const QJsonObject body{{"Context", context}, {"Chars", QJsonArray{"雪"}}};
        const HttpResult result = words(QJsonDocument(body).toJson(QJsonDocument::Compact));
        const QJsonDocument text = QJsonDocument::fromJson(
            result.data().toObject().value("Message").toString().toUtf8());
        return text.object().value(QStringLiteral("词语")).toArray().at(0).toObject()
            .value(QStringLiteral("词汇")).toArray().at(0).toString();
    };
    const QString plain = firstWord({});
    QVERIFY(!plain.isEmpty());
    // Without context the first word is something else, so the comparison below shows that the
    // lesson text moved that word to the front.
    QVERIFY(plain != QStringLiteral("雪人"));
    QCOMPARE(firstWord(QStringLiteral("院子里的雪人笑了。")), QStringLiteral("雪人"));
}

void TestServerAi::serviceChoice_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("model");
    // Rows without a service leave the header out entirely, and rows without a model do the same,
    // so the server's default choice is what gets tested.
    QTest::addColumn<QString>("failure"); // empty: the dictionary answers
    QTest::newRow("default") << QString() << QString() << QString();
    QTest::newRow("dictionary") << QStringLiteral("本地词典") << QStringLiteral("dictionary") << QString();
    // The configured service is chosen but cannot be reached, so the reply is a connection failure
    // that names the service.
    QTest::newRow("configured, unreachable") << QStringLiteral("远程服务") << QStringLiteral("vision-1")
                                             << QStringLiteral("无法连接 AI 服务“远程服务”，请稍后重试");
    QTest::newRow("unknown service") << QStringLiteral("别的服务") << QStringLiteral("x")
                                     << QStringLiteral("所选服务不可用");
    // The dictionary service named with a model it does not have is refused like an unknown
    // service.
    QTest::newRow("dictionary, other model") << QStringLiteral("本地词典") << QStringLiteral("gpt")
                                             << QStringLiteral("所选服务不可用");
    // This service name is not in the configuration, yet it gets its own refusal instead of the
    // unknown-service one.
    QTest::newRow("page reader cannot make words") << QStringLiteral("本地识别") << QString()
                                                   << QStringLiteral("所选服务“本地识别”只能读取课本照片，不能组词，请在设置中重新选择组词模型");
}

void TestServerAi::serviceChoice()
{
    QFETCH(QString, service);
    QFETCH(QString, model);
    QFETCH(QString, failure);
    Headers headers;
    // Header values are percent-encoded because the service names are Chinese and header values
    // travel as bytes.
    if (!service.isEmpty())
        headers.append({QByteArray("Y-ServiceName"), QUrl::toPercentEncoding(service)});
    if (!model.isEmpty())
        headers.append({QByteArray("Y-Model"), QUrl::toPercentEncoding(model)});
    const HttpResult result = words(R"({"Context":"","Chars":["春"]})", headers);
    // Every row, the failing ones too, is answered with HTTP 200; the outcome is only in Success
    // and Message.
    QCOMPARE(result.status, 200);
    const QJsonObject reply = result.data().toObject();
    QCOMPARE(reply.value("Success"), QJsonValue(failure.isEmpty()));
    if (!failure.isEmpty())
        QCOMPARE(reply.value("Message").toString(), failure);
}

// Chat, unlike words, falls back to no service: without headers it is refused, and the dictionary
// is refused because it can only make words.
void TestServerAi::chatHasNoDefaultService()
{
    // A well-formed chat body with one system prompt and one user prompt, each holding one text
    // part, so only the service choice can make it fail.
    const QByteArray body = R"({"Prompts":[{"Role":"system","Parts":[{"PartType":"Text","PartContent":"s"}]},)"
                            R"({"Role":"user","Parts":[{"PartType":"Text","PartContent":"u"}]}]})";
    const QList<std::pair<Headers, QString>> cases{
        {Headers{}, QStringLiteral("所选服务不可用")},
        {Headers{{"Y-ServiceName", QUrl::toPercentEncoding("本地词典")}},
         QStringLiteral("所选服务“本地词典”只能组词，不能对话或识别图片，请在设置中重新选择模型")}};
    for (const auto &[headers, message] : cases) {
        const HttpResult result = m_http->post("AI/v2/Chat", body, m_auth + headers);
        QCOMPARE(result.status, 200);
        QCOMPARE(result.data().toObject().value("Success"), QJsonValue(false));
        QCOMPARE(result.data().toObject().value("Message").toString(), message);
    }
}

// Bodies that are not JSON, lack the required array, or hold values of the wrong type, for both
// the words and the chat endpoints.
void TestServerAi::badBodiesAre400_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("words: not JSON") << "AI/v2/ScrivoWords" << QByteArray("春天");
    QTest::newRow("words: no Chars") << "AI/v2/ScrivoWords" << QByteArray(R"({"Context":""})");
    // Chars must be an array of strings: a plain string and an array of numbers are both refused.
    QTest::newRow("words: Chars text") << "AI/v2/ScrivoWords" << QByteArray(R"({"Chars":"春"})");
    QTest::newRow("words: Chars numbers") << "AI/v2/ScrivoWords" << QByteArray(R"({"Chars":[1,2]})");
    QTest::newRow("words: Context number") << "AI/v2/ScrivoWords" << QByteArray(R"({"Context":5,"Chars":["春"]})");
    QTest::newRow("chat: not JSON") << "AI/v2/Chat" << QByteArray("hello");
    QTest::newRow("chat: no Prompts") << "AI/v2/Chat" << QByteArray(R"({"Messages":[]})");
    // A part that has a type but no content is refused as a whole.
    QTest::newRow("chat: part without content") << "AI/v2/Chat"
                                                << QByteArray(R"({"Prompts":[{"Role":"user","Parts":[{"PartType":"Text"}]}]})");
}

// A bad body gets status 400 with a non-empty message, not a 200 with Success false as a service
// failure does.
void TestServerAi::badBodiesAre400()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    const HttpResult result = m_http->post(path, body, m_auth);
    QCOMPARE(result.status, 400);
    QVERIFY(!result.message().isEmpty());
}

QTEST_GUILESS_MAIN(TestServerAi)
#include "tst_server_ai.moc"
