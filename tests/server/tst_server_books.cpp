// Book lists on the companion server: isolation between accounts, validation
// of saves, the history of earlier versions, saves that name the version they
// started from, the history requests, concurrent saves, the body size limit
// and what survives a restart.

#include "ServerHarness.h"

#include "core/BookJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSet>
#include <QTemporaryFile>
#include <QTest>

#include <memory>
#include <vector>

using namespace bw::test;

namespace {

// The book names of a GetBooks reply (in order).
QStringList bookNames(const HttpResult &result)
{
    // An empty list when data is not an object with a Books array, for example when GetBooks
    // answers an account without books with an empty array as data.
    QStringList names;
    const QJsonArray books = result.data().toObject().value("Books").toArray();
    for (const QJsonValue &book : books)
        names.append(book.toObject().value("BooksName").toString());
    return names;
}

QString remarkOf(const HttpResult &result)
{
    // Remark of the first book, or an empty string when the reply has no books.
    return result.data().toObject().value("Books").toArray().at(0).toObject().value("Remark").toString();
}

// The versions listed by "history", newest first.
QList<int> historyVersions(ServerHarness &server, const QString &user)
{
    // The versions come from the command-line history tool, not from HTTP, so this also checks
    // what the tool reads from the data directory.
    const CliResult result = server.run({"history", "--data-dir", server.dataDir(), user});
    QList<int> versions;
    // MultilineOption lets ^ match at the start of each output line; lines that do not match are
    // skipped, and a failed run gives an empty list.
    static const QRegularExpression line(QStringLiteral("^历史 版本 (\\d+) "), QRegularExpression::MultilineOption);
    auto it = line.globalMatch(result.out);
    while (it.hasNext())
        versions.append(it.next().captured(1).toInt());
    return versions;
}

// A version of 0 exports the current list; any other number passes --version.
QJsonArray exportedBooks(ServerHarness &server, const QString &user, int version = 0)
{
    QStringList arguments{"export", "--data-dir", server.dataDir(), user};
    if (version > 0)
        arguments << "--version" << QString::number(version);
    // When the export fails, its output does not parse as a JSON object, and the result is an
    // empty array.
    return QJsonDocument::fromJson(server.run(arguments).out.toUtf8()).object().value("Books").toArray();
}

} // namespace

// Most tests start a server of their own so that versions and history begin empty; only
// saveRefusesBadLists shares m_server across its rows.
class TestServerBooks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void accountsNeverSeeEachOthersBooks();
    void saveRefusesBadLists_data();
    void saveRefusesBadLists();
    void historyKeepsEarlierVersions();
    void saveWithIfMatchIsRefusedOnceTheListMoved();
    void historyRequestsListReadAndRestore();
    void concurrentSavesLoseNothing();
    void oversizedBodyIs413();
    void restartKeepsEverything();
    void importAddsOrReplacesBooks();
    void savedListComesBackByteForByte();
    void getBooksIsGzippedAndRevalidated();
    void databaseOfFirstSchemaIsUpgraded();
    void databaseWithoutLoginFailuresGainsThem();
    void cleanupTestCase() { m_server.reset(); }

private:
    // One account with one saved book for the table of refused saves.
    std::unique_ptr<ServerHarness> m_server;
    std::unique_ptr<HttpClient> m_http;
    Headers m_auth;
};

void TestServerBooks::initTestCase()
{
    // The whole class is skipped when the harness reports a problem with the PostgreSQL setup it
    // would use.
    if (const QString problem = ServerHarness::postgresProblem(); !problem.isEmpty())
        QSKIP(qPrintable(problem));
}

// Three accounts: two save lists, one never saves, and each reads back only its own books.
void TestServerBooks::accountsNeverSeeEachOthersBooks()
{
    ServerHarness server;
    for (const char *name : {"alice", "bob", "carol"})
        QVERIFY(server.addUser(name, "pw"));
    QVERIFY(server.start());
    HttpClient http(server.baseUrl());
    const Headers alice = HttpClient::bearer(http.login("alice", "pw"));
    const Headers bob = HttpClient::bearer(http.login("bob", "pw"));
    const Headers carol = HttpClient::bearer(http.login("carol", "pw"));

    const HttpResult saved = http.post("Scrivo/SaveBook", bookListBody({"语文一上", "语文一下"}), alice);
    QCOMPARE(saved.status, 200);
    // A successful save answers with data set to true.
    QCOMPARE(saved.data(), QJsonValue(true));
    QCOMPARE(http.post("Scrivo/SaveBook", bookListBody({"鲍勃的书"}), bob).status, 200);

    QCOMPARE(bookNames(http.get("Scrivo/GetBooks", alice)), (QStringList{"语文一上", "语文一下"}));
    QCOMPARE(bookNames(http.get("Scrivo/GetBooks", bob)), QStringList{"鲍勃的书"});
    // An account without books gets an empty array.
    const HttpResult none = http.get("Scrivo/GetBooks", carol);
    QCOMPARE(none.status, 200);
    // With no saved list, data is an empty array rather than an object with an empty Books array.
    QCOMPARE(none.data(), QJsonValue(QJsonArray()));
    // A saved empty list reads back as empty, too.
    QCOMPARE(http.post("Scrivo/SaveBook", R"({"Books":[]})", bob).status, 200);
    QCOMPARE(http.get("Scrivo/GetBooks", bob).data(), QJsonValue(QJsonArray()));
    // Emptying the second account's list leaves the first account's list untouched.
    QCOMPARE(bookNames(http.get("Scrivo/GetBooks", alice)), (QStringList{"语文一上", "语文一下"}));
}

// Each row gives a body that SaveBook must refuse and a piece of text the error message must
// contain.
void TestServerBooks::saveRefusesBadLists_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    // Wraps the given JSON members into a list of exactly one book.
    const auto book = [](const QByteArray &members) { return R"({"Books":[{)" + members + "}]}"; };
    QTest::newRow("not JSON") << QByteArray("{\"Books\":[") << QStringLiteral("不是有效的 JSON");
    QTest::newRow("array") << QByteArray("[]") << QStringLiteral("Books");
    QTest::newRow("no Books") << QByteArray(R"({"books2":[]})") << QStringLiteral("Books");
    QTest::newRow("Books not array") << QByteArray(R"({"Books":{}})") << QStringLiteral("Books");
    QTest::newRow("book not object") << QByteArray(R"({"Books":["A"]})") << QStringLiteral("第 1 本书");
    QTest::newRow("no name") << book(R"("BooksContent":"[]")") << QStringLiteral("书名");
    // A name of only spaces counts as no name.
    QTest::newRow("blank name") << book(R"("BooksName":"  ","BooksContent":"[]")") << QStringLiteral("书名");
    QTest::newRow("name not text") << book(R"("BooksName":5,"BooksContent":"[]")") << QStringLiteral("书名");
    QTest::newRow("same name twice")
        << QByteArray(R"({"Books":[{"BooksName":"A","BooksContent":"[]"},{"BooksName":"A","BooksContent":"[]"}]})")
        << QStringLiteral("书名重复");
    QTest::newRow("no content") << book(R"("BooksName":"A")") << QStringLiteral("BooksContent");
    QTest::newRow("content is array") << book(R"("BooksName":"A","BooksContent":[])") << QStringLiteral("BooksContent");
    // BooksContent must be text that parses as a JSON array; an object, broken text and empty text
    // are all refused.
    QTest::newRow("content object text") << book(R"("BooksName":"A","BooksContent":"{}")") << QStringLiteral("JSON 数组");
    QTest::newRow("content broken") << book(R"("BooksName":"A","BooksContent":"[")") << QStringLiteral("JSON 数组");
    QTest::newRow("content empty") << book(R"("BooksName":"A","BooksContent":"")") << QStringLiteral("JSON 数组");
    QTest::newRow("type not text") << book(R"("BooksName":"A","BooksContent":"[]","BooksType":1)") << QStringLiteral("BooksType");
    // A byte that cannot occur in UTF-8 makes the whole body invalid JSON.
    QTest::newRow("broken UTF-8") << book("\"BooksName\":\"A\xff\",\"BooksContent\":\"[]\"") << QStringLiteral("不是有效的 JSON");
    // An unescaped control character inside a JSON string is refused as invalid JSON.
    QTest::newRow("raw control character") << book("\"BooksName\":\"A\x01\",\"BooksContent\":\"[]\"")
                                           << QStringLiteral("不是有效的 JSON");
    // The number 1e999 cannot be held by a double, so the content is refused as not a valid JSON
    // array.
    QTest::newRow("number out of range") << book(R"("BooksName":"A","BooksContent":"[1e999]")") << QStringLiteral("JSON 数组");
    // Text after the closing brace makes the body invalid, even though the object before it is
    // complete.
    QTest::newRow("trailing garbage") << QByteArray(R"({"Books":[]} x)") << QStringLiteral("不是有效的 JSON");
}

// The server is created on the first row only, with one saved book, so every later row reuses it
// and shows that no refused save replaced that book.
void TestServerBooks::saveRefusesBadLists()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    if (!m_server) {
        m_server = std::make_unique<ServerHarness>();
        QVERIFY(m_server->addUser("alice", "pw"));
        QVERIFY(m_server->start());
        m_http = std::make_unique<HttpClient>(m_server->baseUrl());
        m_auth = HttpClient::bearer(m_http->login("alice", "pw"));
        QCOMPARE(m_http->post("Scrivo/SaveBook", bookListBody({"原来的书"}), m_auth).status, 200);
    }
    const HttpResult refused = m_http->post("Scrivo/SaveBook", body, m_auth);
    QCOMPARE(refused.status, 400);
    QVERIFY2(refused.message().contains(message), qPrintable(refused.message()));
    QCOMPARE(bookNames(m_http->get("Scrivo/GetBooks", m_auth)), QStringList{"原来的书"});
}

void TestServerBooks::historyKeepsEarlierVersions()
{
    ServerHarness server;
    QVERIFY(server.addUser("alice", "pw"));
    QVERIFY(server.start());
    HttpClient http(server.baseUrl());
    const Headers auth = HttpClient::bearer(http.login("alice", "pw"));

    // 25 saves, each with remark i, make version 25 the current one.
    for (int i = 1; i <= 25; ++i)
        QCOMPARE(http.post("Scrivo/SaveBook", bookListBody({"书"}, QString::number(i)), auth).status, 200);
    // Saving the current list again adds no version.
    QCOMPARE(http.post("Scrivo/SaveBook", bookListBody({"书"}, "25"), auth).status, 200);
    QCOMPARE(remarkOf(http.get("Scrivo/GetBooks", auth)), QStringLiteral("25"));

    // History keeps only 20 earlier versions, 24 down to 5, newest first; the current version 25
    // is not listed, and versions 1 to 4 are gone.
    QList<int> expected;
    for (int v = 24; v >= 5; --v)
        expected.append(v);
    QCOMPARE(historyVersions(server, "alice"), expected);
    QCOMPARE(exportedBooks(server, "alice", 7).at(0).toObject().value("Remark").toString(), QStringLiteral("7"));
    // Version 4 fell out of the history, so exporting it fails with exit code 1.
    QCOMPARE(server.run({"export", "--data-dir", server.dataDir(), "alice", "--version", "4"}).exitCode, 1);

    // Restoring an old version keeps the present one in the history.
    QCOMPARE(server.run({"restore", "--data-dir", server.dataDir(), "alice", "7"}).exitCode, 0);
    QCOMPARE(remarkOf(http.get("Scrivo/GetBooks", auth)), QStringLiteral("7"));
    // After the restore, the replaced version 25 heads the history.
    QCOMPARE(historyVersions(server, "alice").first(), 25);
}

void TestServerBooks::saveWithIfMatchIsRefusedOnceTheListMoved()
{
    ServerHarness server;
    QVERIFY(server.addUser("alice", "pw"));
    QVERIFY(server.start());
    HttpClient http(server.baseUrl());
    const Headers auth = HttpClient::bearer(http.login("alice", "pw"));
    // The bearer header followed by an If-Match header with the given tag.
    const auto ifMatch = [&](const QByteArray &tag) { return auth + Headers{{"If-Match", tag}}; };

    // An account that never saved has the empty list's tag.
    const QByteArray empty = http.get("Scrivo/GetBooks", auth).header("ETag");
    QVERIFY(!empty.isEmpty());
    // A save against the tag of the empty list succeeds for an account that has no list yet.
    const HttpResult first = http.post("Scrivo/SaveBook", bookListBody({"一上"}), ifMatch(empty));
    QCOMPARE(first.status, 200);
    const QByteArray firstTag = first.header("ETag");
    // The ETag returned by a save is the one GetBooks reports afterwards.
    QCOMPARE(firstTag, http.get("Scrivo/GetBooks", auth).header("ETag"));

    // Another device saved meanwhile: the save that started from the first
    // list is refused, and nothing of it is stored.
    QCOMPARE(http.post("Scrivo/SaveBook", bookListBody({"一上"}, "平板"), ifMatch(firstTag)).status, 200);
    const HttpResult stale = http.post("Scrivo/SaveBook", bookListBody({"一上"}, "电脑"), ifMatch(firstTag));
    QCOMPARE(stale.status, 412);
    QCOMPARE(stale.json().value("status").toString(), QStringLiteral("error"));
    QCOMPARE(stale.message(), QStringLiteral("书目已在其他设备上修改，请合并后再保存"));
    QCOMPARE(remarkOf(http.get("Scrivo/GetBooks", auth)), QStringLiteral("平板"));
    // Only version 1 is in the history: the second save moved it there, and the refused third save
    // stored no version at all.
    QCOMPARE(historyVersions(server, "alice"), QList<int>{1});

    // Weak tags, a list of tags and "*" are read as HTTP has them; a save
    // without If-Match is stored as before.
    const QByteArray current = http.get("Scrivo/GetBooks", auth).header("ETag");
    // The list holds one tag that matches nothing and the current tag in weak form, and the weak
    // form is enough to match.
    QCOMPARE(http.post("Scrivo/SaveBook", bookListBody({"一上"}, "弱"), ifMatch("\"x\", W/" + current)).status, 200);
    QCOMPARE(http.post("Scrivo/SaveBook", bookListBody({"一上"}, "星"), ifMatch("*")).status, 200);
    const HttpResult plain = http.post("Scrivo/SaveBook", bookListBody({"一上"}, "旧客户端"), auth);
    QCOMPARE(plain.status, 200);
    QCOMPARE(plain.data(), QJsonValue(true));
    QCOMPARE(remarkOf(http.get("Scrivo/GetBooks", auth)), QStringLiteral("旧客户端"));
}

void TestServerBooks::historyRequestsListReadAndRestore()
{
    ServerHarness server;
    QVERIFY(server.addUser("alice", "pw"));
    QVERIFY(server.start());
    HttpClient http(server.baseUrl());
    const Headers auth = HttpClient::bearer(http.login("alice", "pw"));
    // The percent-encoded Y-Station value comes back decoded as the Station of the versions saved
    // with these headers, as the Station check below shows.
    const Headers laptop = auth + Headers{{"Y-Station", "%E5%AE%A2%E5%8E%85"}, {"Y-Device", "laptop"}};

    // Version 1 comes from the command line, 2 and 3 from a client.
    QTemporaryFile file;
    // The sample book is copied into a temporary file and imported by that file's path.
    QVERIFY(file.open());
    QFile sample(QStringLiteral(BW_SAMPLE_BOOK));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    file.write(sample.readAll());
    file.close();
    QCOMPARE(server.run({"import", "--data-dir", server.dataDir(), "alice", file.fileName()}).exitCode, 0);
    QCOMPARE(http.post("Scrivo/SaveBook", bookListBody({"一上", "一下"}), laptop).status, 200);
    QCOMPARE(http.post("Scrivo/SaveBook", bookListBody({"二上"}), laptop).status, 200);

    // History is requested by POST with an empty body; the GET request below must return the same
    // array.
    const auto history = [&] { return http.post("Scrivo/BookHistory", {}, auth).data().toArray(); };
    QJsonArray versions = history();
    // Three versions, newest first; only the newest is marked Current, and it carries the station,
    // device, account and ETag of the save that made it.
    QCOMPARE(versions.size(), 3);
    const QJsonObject newest = versions.at(0).toObject();
    QCOMPARE(newest.value("Version").toInt(), 3);
    QVERIFY(newest.value("Current").toBool());
    QCOMPARE(newest.value("BookCount").toInt(), 1);
    QCOMPARE(newest.value("Station").toString(), QStringLiteral("客厅"));
    QCOMPARE(newest.value("Device").toString(), QStringLiteral("laptop"));
    QCOMPARE(newest.value("UserName").toString(), QStringLiteral("alice"));
    QCOMPARE(newest.value("ETag").toString().toLatin1(), http.get("Scrivo/GetBooks", auth).header("ETag"));
    QVERIFY(QDateTime::fromString(newest.value("SavedAt").toString(), Qt::ISODateWithMs).isValid());
    QCOMPARE(versions.at(1).toObject().value("BookCount").toInt(), 2);
    const QJsonObject imported = versions.at(2).toObject();
    // The imported version has one book and an empty Station, since the command line sends no
    // station header.
    QVERIFY(!imported.value("Current").toBool());
    QCOMPARE(imported.value("BookCount").toInt(), 1);
    QCOMPARE(imported.value("Station").toString(), QString());
    QCOMPARE(http.get("Scrivo/BookHistory", auth).data().toArray(), versions);

    // Any kept version can be read, the current one too.
    QCOMPARE(bookNames(http.post("Scrivo/BookVersion", R"({"Version":2})", auth)),
             (QStringList{"一上", "一下"}));
    // The lowercase key "version" is accepted as well.
    QCOMPARE(bookNames(http.post("Scrivo/BookVersion", R"({"version":3})", auth)), QStringList{"二上"});
    // A version that was never kept gives 404, and a version given as a string gives 400.
    QCOMPARE(http.post("Scrivo/BookVersion", R"({"Version":9})", auth).status, 404);
    QCOMPARE(http.post("Scrivo/BookVersion", R"({"Version":"2"})", auth).status, 400);

    // A restore is a new version; the one it replaced stays in the history.
    const QByteArray stale = versions.at(1).toObject().value("ETag").toString().toLatin1();
    const Headers staleMatch = laptop + Headers{{"If-Match", stale}};
    QCOMPARE(http.post("Scrivo/RestoreBooks", R"({"Version":2})", staleMatch).status, 412);
    const Headers currentMatch = laptop + Headers{{"If-Match", newest.value("ETag").toString().toLatin1()}};
    const HttpResult restored = http.post("Scrivo/RestoreBooks", R"({"Version":2})", currentMatch);
    QCOMPARE(restored.status, 200);
    // The ETag returned by a restore is the tag of the new current list.
    QCOMPARE(restored.header("ETag"), http.get("Scrivo/GetBooks", auth).header("ETag"));
    QCOMPARE(bookNames(http.get("Scrivo/GetBooks", auth)), (QStringList{"一上", "一下"}));
    versions = history();
    // The restore added version 4, which records RestoredFrom 2 and has version 2's two books;
    // version 3 moved into second place.
    QCOMPARE(versions.size(), 4);
    QCOMPARE(versions.at(0).toObject().value("RestoredFrom").toInt(), 2);
    QCOMPARE(versions.at(0).toObject().value("BookCount").toInt(), 2);
    QCOMPARE(versions.at(1).toObject().value("Version").toInt(), 3);
    // Restoring the current version 4 is answered 404, and GET on the restore endpoint gives 405.
    QCOMPARE(http.post("Scrivo/RestoreBooks", R"({"Version":4})", auth).status, 404);
    QCOMPARE(http.get("Scrivo/RestoreBooks", auth).status, 405);

    // Deleting the account takes its notes along.
    QCOMPARE(server.run({"deluser", "--data-dir", server.dataDir(), "alice"}).exitCode, 0);
}

void TestServerBooks::concurrentSavesLoseNothing()
{
    ServerHarness server;
    QVERIFY(server.addUser("alice", "pw"));
    QVERIFY(server.start());
    HttpClient http(server.baseUrl());
    const Headers auth = HttpClient::bearer(http.login("alice", "pw"));

    // Separate managers, so that the saves really travel on parallel connections.
    constexpr int kSaves = 12;
    std::vector<std::unique_ptr<QNetworkAccessManager>> managers;
    QList<QNetworkReply *> replies;
    for (int i = 0; i < kSaves; ++i) {
        managers.push_back(std::make_unique<QNetworkAccessManager>());
        QNetworkRequest request(QUrl(http.url("Scrivo/SaveBook")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // The value of the first header from bearer() is sent as the Authorization value.
        request.setRawHeader("Authorization", auth.first().second);
        replies.append(managers.back()->post(request, bookListBody({"书A", "书B"}, QString::number(i))));
    }
    // collect() waits for each reply; every one of the twelve saves must succeed.
    for (QNetworkReply *reply : replies)
        QCOMPARE(collect(reply).status, 200);

    // The last save to commit is current; every other one is in the history,
    // each a whole, valid list.
    QSet<QString> seen{remarkOf(http.get("Scrivo/GetBooks", auth))};
    const QList<int> versions = historyVersions(server, "alice");
    // Twelve saves make one current list and eleven history versions, so no save overwrote another
    // without leaving a version.
    QCOMPARE(versions.size(), kSaves - 1);
    for (int version : versions) {
        const QJsonArray books = exportedBooks(server, "alice", version);
        QCOMPARE(books.size(), 2);
        QCOMPARE(books.at(1).toObject().value("BooksName").toString(), QStringLiteral("书B"));
        seen.insert(books.at(0).toObject().value("Remark").toString());
    }
    // The current remark and the eleven history remarks are all different, so each save's remark
    // survives exactly once.
    QCOMPARE(seen.size(), kSaves);
}

void TestServerBooks::oversizedBodyIs413()
{
    ServerHarness server;
    // The body limit is set to 64 KiB for this server only.
    server.setConfig({{"maxBodyBytes", 64 * 1024}});
    QVERIFY(server.addUser("alice", "pw"));
    QVERIFY(server.start());
    HttpClient http(server.baseUrl());
    const Headers auth = HttpClient::bearer(http.login("alice", "pw"));

    const QByteArray fits = bookListBody({QString(8000, QChar(0x4e66))});
    // The check shows that each of the 8000 characters takes at least 2.56 bytes, since 20 KiB is
    // 20480 bytes; at that rate the 30000 characters below come to at least 76800 bytes, over the
    // 65536-byte limit.
    QVERIFY(fits.size() > 20 * 1024 && fits.size() < 64 * 1024);
    QCOMPARE(http.post("Scrivo/SaveBook", fits, auth).status, 200);

    const QByteArray tooBig = bookListBody({QString(30000, QChar(0x4e66))});
    const HttpResult refused = http.post("Scrivo/SaveBook", tooBig, auth);
    QCOMPARE(refused.status, 413);
    QVERIFY(!refused.message().isEmpty());
    // Refused without authentication, too; and the server carries on.
    QCOMPARE(http.post("Scrivo/SaveBook", tooBig).status, 413);
    QCOMPARE(bookNames(http.get("Scrivo/GetBooks", auth)), QStringList{QString(8000, QChar(0x4e66))});
}

// The token and the list must outlive a stop and a new start on the same data directory.
void TestServerBooks::restartKeepsEverything()
{
    ServerHarness server;
    QVERIFY(server.addUser("alice", "pw"));
    QVERIFY(server.start());
    QString token;
    {
        HttpClient http(server.baseUrl());
        token = http.login("alice", "pw");
        QCOMPARE(http.post("Scrivo/SaveBook", bookListBody({"第一版"}), HttpClient::bearer(token)).status, 200);
        QCOMPARE(http.post("Scrivo/SaveBook", bookListBody({"第二版"}), HttpClient::bearer(token)).status, 200);
    }
    QVERIFY(server.stop());
    QVERIFY(server.start());
    HttpClient http(server.baseUrl());
    const HttpResult books = http.get("Scrivo/GetBooks", HttpClient::bearer(token));
    QCOMPARE(books.status, 200);
    QCOMPARE(bookNames(books), QStringList{"第二版"});
    // The first list of the two saved ones is in the history as version 1.
    QCOMPARE(historyVersions(server, "alice"), QList<int>{1});
    QVERIFY(!http.login("alice", "pw").isEmpty());
}

void TestServerBooks::importAddsOrReplacesBooks()
{
    ServerHarness server;
    QVERIFY(server.addUser("alice", "pw"));
    QVERIFY(server.start());
    HttpClient http(server.baseUrl());
    const Headers auth = HttpClient::bearer(http.login("alice", "pw"));
    QCOMPARE(http.post("Scrivo/SaveBook", bookListBody({"自己的书"}), auth).status, 200);

    const QStringList import{"import", "--data-dir", server.dataDir(), "alice", QStringLiteral(BW_SAMPLE_BOOK)};
    QCOMPARE(server.run(import).exitCode, 0);
    // Importing the same sample book again replaces it, so the account ends with two books, not
    // three.
    QCOMPARE(server.run(import).exitCode, 0); // the same book again replaces it

    const HttpResult result = http.get("Scrivo/GetBooks", auth);
    // The Books array is written back to JSON text so that the program's own parser can read it
    // into books, units and lessons.
    const auto books = bw::booksFromServerJson(QJsonDocument(result.data().toObject().value("Books").toArray()).toJson());
    QVERIFY(books.ok);
    QCOMPARE(books.value.size(), 2);
    QCOMPARE(books.value.at(0).name, QStringLiteral("自己的书"));
    const bw::Book &sample = books.value.at(1);
    QCOMPARE(sample.units.size(), 2);
    // The sample book has two units holding five lessons in all, and every lesson has content,
    // reading words and writing words.
    QCOMPARE(sample.units.at(0).lessons.size() + sample.units.at(1).lessons.size(), 5);
    for (const bw::Unit &unit : sample.units) {
        for (const bw::Lesson &lesson : unit.lessons)
            QVERIFY(!lesson.content.isEmpty() && !lesson.readingWords.isEmpty() && !lesson.writingWords.isEmpty());
    }

    // A file that is not a book changes nothing.
    QTemporaryFile broken;
    QVERIFY(broken.open());
    // The file is JSON but has an empty book name, so the import is refused with exit code 1 and
    // an error that mentions the book name.
    broken.write(R"({"booksName": ""})");
    broken.close();
    const CliResult refused = server.run({"import", "--data-dir", server.dataDir(), "alice", broken.fileName()});
    QCOMPARE(refused.exitCode, 1);
    QVERIFY(refused.err.contains(QStringLiteral("书本名称")));
    QCOMPARE(bookNames(http.get("Scrivo/GetBooks", auth)).size(), 2);
}

void TestServerBooks::savedListComesBackByteForByte()
{
    ServerHarness server;
    QVERIFY(server.addUser("alice", "pw"));
    QVERIFY(server.start());
    HttpClient http(server.baseUrl());
    const Headers auth = HttpClient::bearer(http.login("alice", "pw"));

    // Names that differ only by a trailing space are two books, as they are
    // to the program; escapes and spacing stay as they were sent.
    const QByteArray list = R"([{"BooksName":"一年级","BooksContent":"[]"}, )"
                            R"({"booksname":"一年级 ","BooksContent":"[{\"UnitName\":\"\u4e66\"}]","Remark":"\/"}])";
    QCOMPARE(http.post("Scrivo/SaveBook", "{ \"Books\" : " + list + " }", auth).status, 200);
    // A raw connection reads the body exactly as sent, with no client decoding or reformatting.
    RawConnection raw(server.port());
    QVERIFY(raw.send("GET /Scrivo/GetBooks HTTP/1.1\r\n" + auth.first().first + ": " + auth.first().second + "\r\n\r\n"));
    const RawResponse books = raw.readResponse();
    QCOMPARE(books.status, 200);
    // The list text appears verbatim inside the reply envelope, byte for byte.
    QCOMPARE(books.body, "{\"status\":\"ok\",\"message\":\"\",\"data\":{\"Books\":" + list + "}}");
    QCOMPARE(exportedBooks(server, "alice").size(), 2);
}

void TestServerBooks::getBooksIsGzippedAndRevalidated()
{
    ServerHarness server;
    QVERIFY(server.addUser("alice", "pw"));
    QVERIFY(server.start());
    HttpClient http(server.baseUrl());
    const QString token = http.login("alice", "pw");
    QStringList names;
    // Thirty similar names give a body large enough that gzip shrinks it a lot.
    for (int i = 0; i < 30; ++i)
        names.append(QStringLiteral("第%1册").arg(i));
    QCOMPARE(http.post("Scrivo/SaveBook", bookListBody(names), HttpClient::bearer(token)).status, 200);

    const QByteArray auth = "Authorization: Bearer " + token.toLatin1() + "\r\n";
    RawConnection raw(server.port());
    // A request without Accept-Encoding gets an uncompressed body and a quoted ETag.
    QVERIFY(raw.send("GET /Scrivo/GetBooks HTTP/1.1\r\n" + auth + "\r\n"));
    const RawResponse plain = raw.readResponse();
    QCOMPARE(plain.status, 200);
    QVERIFY(plain.header("Content-Encoding").isEmpty());
    const QByteArray tag = plain.header("ETag");
    QVERIFY(tag.startsWith('"') && tag.endsWith('"'));

    // gzip is accepted at q=0.5 next to deflate, and gzip is what the server sends, with the same
    // ETag as the plain body.
    QVERIFY(raw.send("GET /Scrivo/GetBooks HTTP/1.1\r\nAccept-Encoding: deflate, gzip;q=0.5\r\n" + auth + "\r\n"));
    const RawResponse packed = raw.readResponse();
    QCOMPARE(packed.header("Content-Encoding"), QByteArray("gzip"));
    QCOMPARE(packed.header("ETag"), tag);
    // A gzip body starts with the bytes 1f 8b, and this one must be under a fifth of the plain
    // body's size.
    QVERIFY(packed.body.startsWith("\x1f\x8b") && packed.body.size() * 5 < plain.body.size());
    // What the Qt client reads (it asks for gzip and inflates) is the same list.
    const HttpResult client = http.get("Scrivo/GetBooks", HttpClient::bearer(token));
    QCOMPARE(client.body, plain.body);
    // gzip with q=0 rules it out, so the body is sent uncompressed.
    QVERIFY(raw.send("GET /Scrivo/GetBooks HTTP/1.1\r\nAccept-Encoding: gzip;q=0\r\n" + auth + "\r\n"));
    QVERIFY(raw.readResponse().header("Content-Encoding").isEmpty());

    // A list of tags that contains the current one gives 304 with an empty body.
    QVERIFY(raw.send("GET /Scrivo/GetBooks HTTP/1.1\r\nIf-None-Match: \"x\", " + tag + "\r\n" + auth + "\r\n"));
    const RawResponse unchanged = raw.readResponse();
    QCOMPARE(unchanged.status, 304);
    QVERIFY(unchanged.body.isEmpty());
    // A save, or a restore on the command line, makes the old tag stale.
    QCOMPARE(http.post("Scrivo/SaveBook", bookListBody({"新书"}), HttpClient::bearer(token)).status, 200);
    QVERIFY(raw.send("GET /Scrivo/GetBooks HTTP/1.1\r\nIf-None-Match: " + tag + "\r\n" + auth + "\r\n"));
    const RawResponse changed = raw.readResponse();
    QCOMPARE(changed.status, 200);
    // A result is built around the raw body so that bookNames can read it.
    QCOMPARE(bookNames(HttpResult{200, changed.body, {}}), QStringList{"新书"});
    // Restoring version 1 brings back the thirty-name list, and its ETag is the first one again,
    // so the tag follows the content of the list, not the version number.
    QCOMPARE(server.run({"restore", "--data-dir", server.dataDir(), "alice", "1"}).exitCode, 0);
    QVERIFY(raw.send("GET /Scrivo/GetBooks HTTP/1.1\r\nIf-None-Match: " + changed.header("ETag") + "\r\n" + auth + "\r\n"));
    const RawResponse restored = raw.readResponse();
    QCOMPARE(restored.status, 200);
    QCOMPARE(restored.header("ETag"), tag);
}

void TestServerBooks::databaseOfFirstSchemaIsUpgraded()
{
    // The upgrade is only tested on SQLite databases.
    if (ServerHarness::onPostgres())
        QSKIP("only SQLite databases were written by the first schema");
    // A database as the first version of the server wrote it: lists as text,
    // the current one and the earlier ones in tables of their own.
    ServerHarness server;
    QVERIFY(server.addUser("alice", "pw"));
    const QString path = QDir(server.dataDir()).filePath("brushwise-server.db");
    QString passwordHash;
    {
        // The connection is named so that it can be removed, and it is opened in its own scope so
        // that the handle is closed before removeDatabase.
        QSqlDatabase current = QSqlDatabase::addDatabase("QSQLITE", "current");
        current.setDatabaseName(path);
        QVERIFY(current.open());
        QSqlQuery query(current);
        QVERIFY(query.exec("SELECT password_hash FROM users WHERE name = 'alice'") && query.next());
        passwordHash = query.value(0).toString();
    }
    QSqlDatabase::removeDatabase("current");
    QVERIFY(QFile::remove(path));
    // The SQLite side files are removed too, so the new database file starts without the old
    // journal.
    QFile::remove(path + "-wal");
    QFile::remove(path + "-shm");
    {
        QSqlDatabase first = QSqlDatabase::addDatabase("QSQLITE", "first");
        first.setDatabaseName(path);
        QVERIFY(first.open());
        QSqlQuery query(first);
        // Tables of schema version 1: the current list in book_lists, earlier lists in
        // book_history, both stored as text.
        for (const char *sql : {
                 "CREATE TABLE schema_info (version INTEGER NOT NULL)",
                 "INSERT INTO schema_info VALUES (1)",
                 "CREATE TABLE users (name TEXT PRIMARY KEY, password_hash TEXT NOT NULL, created_at BIGINT NOT NULL)",
                 "CREATE TABLE sessions (token_hash TEXT PRIMARY KEY, user_name TEXT NOT NULL REFERENCES users(name),"
                 " expires_at BIGINT NOT NULL, created_at BIGINT NOT NULL)",
                 "CREATE TABLE book_lists (user_name TEXT PRIMARY KEY REFERENCES users(name), version BIGINT NOT NULL,"
                 " saved_at BIGINT NOT NULL, books TEXT NOT NULL)",
                 "CREATE TABLE book_history (user_name TEXT NOT NULL REFERENCES users(name), version BIGINT NOT NULL,"
                 " saved_at BIGINT NOT NULL, books TEXT NOT NULL, PRIMARY KEY (user_name, version))"}) {
            QVERIFY2(query.exec(sql), sql);
        }
        // The account row reuses the password hash read above, so the same password still logs in
        // after the upgrade.
        QVERIFY(query.prepare("INSERT INTO users VALUES ('alice', ?, 0)"));
        query.addBindValue(passwordHash);
        QVERIFY(query.exec());
        for (int version = 1; version <= 3; ++version) {
            // Versions 1 and 2 go into book_history, and version 3 into book_lists as the current
            // list.
            QVERIFY(query.prepare(version == 3 ? "INSERT INTO book_lists VALUES ('alice', ?, 0, ?)"
                                               : "INSERT INTO book_history VALUES ('alice', ?, 0, ?)"));
            const QJsonArray books =
                QJsonDocument::fromJson(bookListBody({"书"}, QString::number(version))).object().value("Books").toArray();
            query.addBindValue(version);
            // Each list is stored as compact JSON text whose remark is its version number.
            query.addBindValue(QString::fromUtf8(QJsonDocument(books).toJson(QJsonDocument::Compact)));
            QVERIFY(query.exec());
        }
    }
    QSqlDatabase::removeDatabase("first");

    QVERIFY(server.start());
    HttpClient http(server.baseUrl());
    const Headers auth = HttpClient::bearer(http.login("alice", "pw"));
    QCOMPARE(remarkOf(http.get("Scrivo/GetBooks", auth)), QStringLiteral("3"));
    // After the upgrade, version 3 is current and the history holds 2 and 1; a new save then
    // pushes 3 into the history.
    QCOMPARE(historyVersions(server, "alice"), (QList<int>{2, 1}));
    QCOMPARE(exportedBooks(server, "alice", 1).at(0).toObject().value("Remark").toString(), QStringLiteral("1"));
    QCOMPARE(http.post("Scrivo/SaveBook", bookListBody({"书"}, "4"), auth).status, 200);
    QCOMPARE(historyVersions(server, "alice"), (QList<int>{3, 2, 1}));
    // Names now differ by more than case.
    QCOMPARE(server.run({"adduser", "--data-dir", server.dataDir(), "ALICE"}, "pw\n").exitCode, 1);
}

void TestServerBooks::databaseWithoutLoginFailuresGainsThem()
{
    if (ServerHarness::onPostgres())
        QSKIP("the table came before any PostgreSQL database was written");
    // Databases of the current schema version written before login
    // failures were kept have no table for them.
    ServerHarness server;
    QVERIFY(server.addUser("alice", "pw"));
    {
        // A schema of the current version is created by addUser, and then its login_failures table
        // is dropped, so start() must create it again.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "older");
        db.setDatabaseName(QDir(server.dataDir()).filePath("brushwise-server.db"));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec("DROP TABLE login_failures"));
    }
    QSqlDatabase::removeDatabase("older");

    QVERIFY(server.start());
    HttpClient http(server.baseUrl());
    // A wrong password gives no token and a right one does, so login failures work again after the
    // table is recreated.
    QVERIFY(http.login("alice", "wrong").isEmpty());
    QVERIFY(!http.login("alice", "pw").isEmpty());
}

QTEST_GUILESS_MAIN(TestServerBooks)
#include "tst_server_books.moc"
