// The client's own ApiClient against the real companion server: login, book
// list round trip, model list, word bank (read by the client's parser), chat,
// the lesson OCR service reading a page through the server's offline
// recognition and through an upstream vision model, and how refusals reach
// the client.

#include "LessonPages.h"
#include "ServerHarness.h"

#include "ai/LessonOcrService.h"
#include "ai/WordBankParser.h"
#include "core/BookJson.h"
#include "net/AiEndpoints.h"
#include "net/ApiClient.h"
#include "support/HttpTestServer.h"
#include "support/ResultCatcher.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <memory>

using namespace bw;
using namespace bw::test;

namespace {

// Builds a book with one unit holding one lesson, with every lesson field filled, so a
// save-and-fetch round trip can compare all of them; only the book name varies, which lets
// fullSession save two books and check that both come back in the same order.
Book sampleBook(const QString &name)
{
    Lesson lesson;
    lesson.id = QStringLiteral("l-1");
    lesson.name = QStringLiteral("1 春雨");
    lesson.title = QStringLiteral("春雨");
    lesson.content = QStringLiteral("春雨轻轻下，\n小草悄悄长。");
    lesson.readingWords = QStringLiteral("春 雨 轻 草");
    lesson.writingWords = QStringLiteral("春 雨 草");
    Unit unit;
    unit.id = QStringLiteral("u-1");
    unit.name = QStringLiteral("第一单元");
    unit.lessons = {lesson};
    Book book;
    book.name = name;
    book.remark = QStringLiteral("备注");
    book.units = {unit};
    return book;
}

} // namespace

// Each slot runs against the one server started in initTestCase with the single account alice,
// except lessonFromUpstreamVisionModel, which starts its own server with a different
// configuration.
class TestServerWithClient : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { m_server.reset(); }
    void loginRefusedWithServerMessage();
    void fullSession();
    void lessonFromPagePhotoOffline();
    void lessonFromUpstreamVisionModel();
    void unknownTokenIsUnauthorized();

private:
    // Signs a fresh client in as alice.
    std::unique_ptr<ApiClient> signedInClient(const ServerHarness &server);
    // Uses the shared server; m_server is only set once initTestCase has passed its database
    // check.
    std::unique_ptr<ApiClient> signedInClient() { return signedInClient(*m_server); }

    // Stays null when initTestCase skips, and QSKIP there skips every slot of the class, so no
    // slot reads it null.
    std::unique_ptr<ServerHarness> m_server;
};

void TestServerWithClient::initTestCase()
{
    // A non-empty problem text means the database the server needs can't be used; the test class
    // is skipped rather than failed.
    if (const QString problem = ServerHarness::postgresProblem(); !problem.isEmpty())
        QSKIP(qPrintable(problem));
    m_server = std::make_unique<ServerHarness>();
    // The client later sends ServerHarness::md5Hex of this same password, so this exact text is
    // what login must match.
    QVERIFY(m_server->addUser(QStringLiteral("alice"), QStringLiteral("春眠不觉晓")));
    QVERIFY(m_server->start());
}

std::unique_ptr<ApiClient> TestServerWithClient::signedInClient(const ServerHarness &server)
{
    auto client = std::make_unique<ApiClient>(server.baseUrl());
    ResultCatcher<LoginInfo> login;
    client->login(QStringLiteral("alice"), ServerHarness::md5Hex(QStringLiteral("春眠不觉晓")),
                  QStringLiteral("墨笺学伴"), login.callback());
    // Returns nullptr on a login that does not report within 30 seconds or is refused; callers
    // QVERIFY the result, so a failed sign-in fails the test instead of dereferencing null.
    if (!login.wait(1, 30000) || !login.last().ok)
        return nullptr;
    const LoginInfo info = login.last().value;
    // Every later request carries this session; unknownTokenIsUnauthorized replaces its fields to
    // forge sessions.
    client->setSession({info.userName, info.token, info.station});
    return client;
}

void TestServerWithClient::loginRefusedWithServerMessage()
{
    ApiClient client(m_server->baseUrl());
    ResultCatcher<LoginInfo> login;
    client.login(QStringLiteral("alice"), ServerHarness::md5Hex(QStringLiteral("wrong")),
                 QStringLiteral("墨笺学伴"), login.callback());
    QVERIFY(login.wait(1, 30000));
    QVERIFY(!login.last().ok);
    // A wrong password is reported as a Server error carrying the server's own message text, not
    // as Unauthorized.
    QCOMPARE(login.last().error.kind, ErrorKind::Server);
    QCOMPARE(login.last().error.message, QStringLiteral("用户名或密码错误"));
}

void TestServerWithClient::fullSession()
{
    auto client = signedInClient();
    QVERIFY(client);
    QCOMPARE(client->session().userName, QStringLiteral("alice"));
    // The forged token in unknownTokenIsUnauthorized has this same length of 64.
    QCOMPARE(client->session().token.size(), 64);

    // A new account has no books.
    ResultCatcher<QByteArray> empty;
    client->getBooks(empty.callback());
    QVERIFY(empty.wait(1, 30000));
    QVERIFY(empty.last().ok);
    // A fresh account's reply is exactly the two bytes of an empty JSON array.
    QCOMPARE(empty.last().value, QByteArray("[]"));

    const QList<Book> books{sampleBook(QStringLiteral("示例读本")), sampleBook(QStringLiteral("第二本"))};
    ResultCatcher<bool> saved;
    client->saveBooks(books, saved.callback());
    QVERIFY(saved.wait(1, 30000));
    QVERIFY2(saved.last().ok, qPrintable(saved.last().error.message));

    ResultCatcher<QByteArray> fetched;
    client->getBooks(fetched.callback());
    QVERIFY(fetched.wait(1, 30000));
    QVERIFY(fetched.last().ok);
    const auto readBack = booksFromServerJson(fetched.last().value);
    QVERIFY(readBack.ok);
    // The whole list must match, so both books and their order survive the round trip.
    QCOMPARE(readBack.value, books);

    ResultCatcher<QList<ServiceModel>> models;
    client->getServiceModels(models.callback());
    QVERIFY(models.wait(1, 30000));
    QVERIFY(models.last().ok);
    // The display name is copied from the reply itself, so only the other fields are pinned by
    // this comparison.
    const ServiceModel dictionary{QStringLiteral("本地词典"), QStringLiteral("dictionary"),
                                  models.last().value.value(0).showName, 0, false, {kWordsJob}};
    QCOMPARE(models.last().value.value(0), dictionary);
    // Neither built-in service chats: there is nothing to fall back to.
    QVERIFY(!pickFallbackModel(models.last().value).has_value());

    // The word engine's answer reads through the client's own parser, with
    // and without naming the dictionary model.
    for (const auto &[service, model] : {std::pair{QString(), QString()},
                                         std::pair{dictionary.service, dictionary.model}}) {
        // The first pass sends an empty service and model, leaving the choice to the server; the
        // second names the dictionary model explicitly, and both must parse the same way.
        ResultCatcher<QString> words;
        client->generateWords(QStringLiteral("春雨轻轻下，小草悄悄长。"),
                              {QStringLiteral("春"), QStringLiteral("草"), QStringLiteral("长")},
                              service, model, words.callback());
        QVERIFY(words.wait(1, 30000));
        QVERIFY2(words.last().ok, qPrintable(words.last().error.message));
        const auto bank = parseWordBankReply(words.last().value);
        QVERIFY2(bank.ok, qPrintable(bank.error.message));
        // Three characters were asked for (春, 草, 长), so the bank holds three entries.
        QCOMPARE(bank.value.size(), 3);
        // 0x6625 is 春 and 0x8349 is 草; the first word of each must be the one taken from the sent
        // sentence.
        QCOMPARE(bank.value.words.value(QChar(0x6625)).value(0), QStringLiteral("春雨"));
        QCOMPARE(bank.value.words.value(QChar(0x8349)).value(0), QStringLiteral("小草"));
        // Each of the three characters gets exactly five words.
        for (const QStringList &list : std::as_const(bank.value.words))
            QCOMPARE(list.size(), 5);
    }

    // Neither the default nor the dictionary chats: the client tries its
    // fallback model once and then reports the server's message.
    ResultCatcher<QString> chat;
    client->chat(QStringLiteral("system"), QStringLiteral("你好"), chat.callback());
    QVERIFY(chat.wait(1, 30000));
    QVERIFY(!chat.last().ok);
    QCOMPARE(chat.last().error.message, QStringLiteral("所选服务不可用"));
    // The message alone must be enough for the client to classify the failure as a model-selection
    // error.
    QVERIFY(isModelSelectionError(chat.last().error));
}

void TestServerWithClient::lessonFromPagePhotoOffline()
{
    auto client = signedInClient();
    QVERIFY(client);
    // No model fixed in the settings: the service picks the free vision
    // model of the list, the server's offline recognition.
    LessonOcrService ocr(client.get(), nullptr);
    ResultCatcher<LessonOcrDraft> draft;
    const QImage page = renderLessonPage(rainyPathLesson());
    // One source: a page rendered from the rain-path lesson, with an empty first field and a
    // label; the offline path gets a longer wait of 120 seconds.
    ocr.recognize({LessonOcrSource{{}, page, QStringLiteral("课本照片")}}, draft.callback());
    QVERIFY(draft.wait(1, 120000));
    QVERIFY2(draft.last().ok, qPrintable(draft.last().error.message + draft.last().error.detail));
    const LessonOcrDraft lesson = draft.last().value;
    QCOMPARE(lesson.title, rainyPathTitle());
    QCOMPARE(lesson.name, QStringLiteral("1 ") + rainyPathTitle());
    // Recognition may misread a few characters, so the content, with line breaks removed, needs
    // only 90 percent character accuracy against the joined paragraphs.
    QVERIFY2(characterAccuracy(rainyPathLesson().paragraphs.join(QString()), QString(lesson.content).remove('\n'))
                 >= 0.9,
             qPrintable(lesson.content));
    QVERIFY(!lesson.writingWords.isEmpty());
    // The offline path reports itself in the first warning.
    QVERIFY(lesson.warnings.value(0).contains(QStringLiteral("离线识别")));
    // The label of the model picked ends with the free-of-charge marker, showing the free vision
    // model was chosen.
    QVERIFY(ocr.lastModelLabel().endsWith(QStringLiteral("（免费）")));
}

void TestServerWithClient::lessonFromUpstreamVisionModel()
{
    // A local HTTP server stands in for the upstream vision model and answers every
    // chat-completions POST with a fixed reply.
    HttpTestServer upstream;
    QVERIFY(upstream.listen());
    // The lesson answer travels as JSON text inside the message content, so the reply parsing must
    // read that string as JSON to fill the draft.
    const QJsonObject answer{{"name", "1 雨后的小路"}, {"title", "雨后的小路"}, {"content", "下了一夜的雨。"},
                             {"readingWords", "晶 铺"}, {"writingWords", "雨 早"}, {"warnings", QJsonArray()}};
    const QJsonObject choice{{"message", QJsonObject{{"role", "assistant"},
                                                     {"content", QString::fromUtf8(QJsonDocument(answer).toJson())}}},
                             {"finish_reason", "stop"}};
    upstream.setRoute("POST", "/v1/chat/completions",
                      bw::test::HttpReply::json(QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}}).toJson()));
    // A server whose only vision model is upstream.
    ServerHarness server;
    // Offline recognition is disabled and the single listed service has one viewer model, so
    // qwen-vl is the only way to read a page; the route registered above starts with /v1, matching
    // the base URL given here.
    server.setConfig(
        {{"ocr", QJsonObject{{"enabled", false}}},
         {"services", QJsonArray{QJsonObject{
                          {"name", "学校模型"},
                          {"baseUrl", upstream.baseUrl() + "v1"},
                          {"models", QJsonArray{QJsonObject{{"name", "qwen-vl"}, {"priceRate", 1}, {"isViewer", true}}}}}}}});
    QVERIFY(server.addUser(QStringLiteral("alice"), QStringLiteral("春眠不觉晓")));
    QVERIFY(server.start());
    // Signs in against this local server, not the shared one.
    auto client = signedInClient(server);
    QVERIFY(client);

    LessonOcrService ocr(client.get(), nullptr);
    ResultCatcher<LessonOcrDraft> draft;
    ocr.recognize({LessonOcrSource{{}, renderLessonPage(rainyPathLesson()), QStringLiteral("课本照片")}},
                  draft.callback());
    QVERIFY(draft.wait(1, 60000));
    QVERIFY2(draft.last().ok, qPrintable(draft.last().error.message));
    // Title and writing words come straight from the fixed upstream answer, not from the rendered
    // page.
    QCOMPARE(draft.last().value.title, QStringLiteral("雨后的小路"));
    QCOMPARE(draft.last().value.writingWords, QStringLiteral("雨 早"));

    // Checks what the server forwarded upstream: the configured model name, a max_tokens of 8192,
    // the OCR system prompt first, then a user message of two parts, the second carrying the page
    // as a base64 JPEG data URL.
    const QJsonObject sent = upstream.lastRequest().json().object();
    QCOMPARE(sent.value("model").toString(), QStringLiteral("qwen-vl"));
    QCOMPARE(sent.value("max_tokens"), QJsonValue(8192));
    const QJsonArray messages = sent.value("messages").toArray();
    QCOMPARE(messages.at(0).toObject().value("content").toString(), OCR_SYSTEM_PROMPT);
    const QJsonArray parts = messages.at(1).toObject().value("content").toArray();
    QCOMPARE(parts.size(), 2);
    QVERIFY(parts.at(1).toObject().value("image_url").toObject().value("url").toString()
                .startsWith(QStringLiteral("data:image/jpeg;base64,")));
}

void TestServerWithClient::unknownTokenIsUnauthorized()
{
    ApiClient client(m_server->baseUrl());
    // A token of the right length that no login returned; the session is set directly without
    // signing in.
    client.setSession({QStringLiteral("alice"), QString(64, QLatin1Char('0')), QStringLiteral("墨笺学伴")});
    ResultCatcher<QByteArray> books;
    client.getBooks(books.callback());
    QVERIFY(books.wait(1, 30000));
    QVERIFY(!books.last().ok);
    QCOMPARE(books.last().error.kind, ErrorKind::Unauthorized);

    // A token of one account used under another name is refused as well.
    auto alice = signedInClient();
    QVERIFY(alice);
    // Keeps alice's valid token but claims the name bob.
    alice->setSession({QStringLiteral("bob"), alice->session().token, alice->session().station});
    ResultCatcher<bool> saved;
    alice->saveBooks({sampleBook(QStringLiteral("x"))}, saved.callback());
    QVERIFY(saved.wait(1, 30000));
    QVERIFY(!saved.last().ok);
    QCOMPARE(saved.last().error.kind, ErrorKind::Unauthorized);
    // The refusal reports status 403 in the detail while the kind is still Unauthorized, so both
    // statuses reach callers as the same kind.
    QCOMPARE(saved.last().error.detail, QStringLiteral("403"));
}

QTEST_MAIN(TestServerWithClient)
#include "tst_server_with_client.moc"
