// The client's own ApiClient against the real companion server: login, book
// list round trip, model list, word bank (read by the client's parser), chat,
// and how refusals reach the client.

#include "ServerHarness.h"

#include "ai/WordBankParser.h"
#include "core/BookJson.h"
#include "net/AiEndpoints.h"
#include "net/ApiClient.h"
#include "support/ResultCatcher.h"

#include <QTest>

#include <memory>

using namespace bw;
using namespace bw::test;

namespace {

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

class TestServerWithClient : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { m_server.reset(); }
    void loginRefusedWithServerMessage();
    void fullSession();
    void unknownTokenIsUnauthorized();

private:
    // Signs a fresh client in as alice.
    std::unique_ptr<ApiClient> signedInClient();

    std::unique_ptr<ServerHarness> m_server;
};

void TestServerWithClient::initTestCase()
{
    m_server = std::make_unique<ServerHarness>();
    QVERIFY(m_server->addUser(QStringLiteral("alice"), QStringLiteral("春眠不觉晓")));
    QVERIFY(m_server->start());
}

std::unique_ptr<ApiClient> TestServerWithClient::signedInClient()
{
    auto client = std::make_unique<ApiClient>(m_server->baseUrl());
    ResultCatcher<LoginInfo> login;
    client->login(QStringLiteral("alice"), ServerHarness::md5Hex(QStringLiteral("春眠不觉晓")),
                  QStringLiteral("墨笺学伴"), login.callback());
    if (!login.wait(1, 30000) || !login.last().ok)
        return nullptr;
    const LoginInfo info = login.last().value;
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
    QCOMPARE(login.last().error.kind, ErrorKind::Server);
    QCOMPARE(login.last().error.message, QStringLiteral("用户名或密码错误"));
}

void TestServerWithClient::fullSession()
{
    auto client = signedInClient();
    QVERIFY(client);
    QCOMPARE(client->session().userName, QStringLiteral("alice"));
    QCOMPARE(client->session().token.size(), 64);

    // A new account has no books.
    ResultCatcher<QByteArray> empty;
    client->getBooks(empty.callback());
    QVERIFY(empty.wait(1, 30000));
    QVERIFY(empty.last().ok);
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
    QCOMPARE(readBack.value, books);

    ResultCatcher<QList<ServiceModel>> models;
    client->getServiceModels(models.callback());
    QVERIFY(models.wait(1, 30000));
    QVERIFY(models.last().ok);
    const ServiceModel dictionary{QStringLiteral("本地词典"), QStringLiteral("dictionary"),
                                  models.last().value.value(0).showName, 0, false};
    QCOMPARE(models.last().value.value(0), dictionary);
    QCOMPARE(pickFallbackModel(models.last().value).value_or(ServiceModel()), dictionary);

    // The word engine's answer reads through the client's own parser, with
    // and without naming the dictionary model.
    for (const auto &[service, model] : {std::pair{QString(), QString()},
                                         std::pair{dictionary.service, dictionary.model}}) {
        ResultCatcher<QString> words;
        client->generateWords(QStringLiteral("春雨轻轻下，小草悄悄长。"),
                              {QStringLiteral("春"), QStringLiteral("草"), QStringLiteral("长")},
                              service, model, words.callback());
        QVERIFY(words.wait(1, 30000));
        QVERIFY2(words.last().ok, qPrintable(words.last().error.message));
        const auto bank = parseWordBankReply(words.last().value);
        QVERIFY2(bank.ok, qPrintable(bank.error.message));
        QCOMPARE(bank.value.size(), 3);
        QCOMPARE(bank.value.words.value(QChar(0x6625)).value(0), QStringLiteral("春雨"));
        QCOMPARE(bank.value.words.value(QChar(0x8349)).value(0), QStringLiteral("小草"));
        for (const QStringList &list : std::as_const(bank.value.words))
            QCOMPARE(list.size(), 5);
    }

    // No chat engine yet: the client tries its fallback model once and then
    // reports the server's message.
    ResultCatcher<QString> chat;
    client->chat(QStringLiteral("system"), QStringLiteral("你好"), chat.callback());
    QVERIFY(chat.wait(1, 30000));
    QVERIFY(!chat.last().ok);
    QCOMPARE(chat.last().error.message, QStringLiteral("所选服务不可用"));
    QVERIFY(isModelSelectionError(chat.last().error));
}

void TestServerWithClient::unknownTokenIsUnauthorized()
{
    ApiClient client(m_server->baseUrl());
    client.setSession({QStringLiteral("alice"), QString(64, QLatin1Char('0')), QStringLiteral("墨笺学伴")});
    ResultCatcher<QByteArray> books;
    client.getBooks(books.callback());
    QVERIFY(books.wait(1, 30000));
    QVERIFY(!books.last().ok);
    QCOMPARE(books.last().error.kind, ErrorKind::Unauthorized);

    // A token of one account used under another name is refused as well.
    auto alice = signedInClient();
    QVERIFY(alice);
    alice->setSession({QStringLiteral("bob"), alice->session().token, alice->session().station});
    ResultCatcher<bool> saved;
    alice->saveBooks({sampleBook(QStringLiteral("x"))}, saved.callback());
    QVERIFY(saved.wait(1, 30000));
    QVERIFY(!saved.last().ok);
    QCOMPARE(saved.last().error.kind, ErrorKind::Unauthorized);
    QCOMPARE(saved.last().error.detail, QStringLiteral("403"));
}

QTEST_GUILESS_MAIN(TestServerWithClient)
#include "tst_server_with_client.moc"
