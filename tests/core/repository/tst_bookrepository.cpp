// The book repository with the real client and a local server: what the
// held list and the current book become, and the order in which pages and
// the sign-in service hear about it.

#include "app/SettingsStore.h"
#include "core/BookJson.h"
#include "core/repository/BookRepository.h"
#include "net/ApiClient.h"

#include "support/HttpTestServer.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace bw;
using namespace bw::test;

namespace {

// Builds a minimal book with one unit holding one lesson. The unit name can be varied so that two
// lists with the same book names still differ in content. Identifiers are left unset.
Book book(const QString &name, const QString &unitName = QStringLiteral("第一单元"))
{
    Lesson lesson;
    lesson.name = QStringLiteral("课一");
    Unit unit;
    unit.name = unitName;
    unit.lessons = {lesson};
    Book b;
    b.name = name;
    b.units = {unit};
    return b;
}

// Encodes books in the server's form as compact JSON; this is both the body the fake GetBooks
// route returns and the exact body saveAll is expected to send.
QByteArray serverList(const QList<Book> &books)
{
    return QJsonDocument(booksToServerJson(books)).toJson(QJsonDocument::Compact);
}

} // namespace

class TestBookRepository : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refreshSelectsStoredCurrentBook();
    void refreshFallsBackToFirstBookWithoutSavingSettings();
    void refreshKeepingTheCurrentBookEmitsOnlyBooksChanged();
    void refreshWithNoBooksEmptiesCurrent();
    void refreshFailure_data();
    void refreshFailure();
    void saveAllKeepsExactlyTheSavedList();
    void saveAllFailure_data();
    void saveAllFailure();
    void lastCompletionDecidesTheList();
    void refreshesAskedTogetherShareOneRequest_data();
    void refreshesAskedTogetherShareOneRequest();
    void setCurrentBookOnlyAcceptsListedBooks();
    void clearAlwaysAnnouncesBoth();
    void emptyCallbacksAndEarlyDestructionAreSafe();

private:
    void refreshAndWait();
    void record(const QString &event) { m_events << event; }
    // The callback keeps the error of each result and records callback:ok or callback: followed by
    // the error message, so event lists show where the callback ran relative to the signals.
    Callback<bool> recorder()
    {
        return [this](Result<bool> result) {
            m_lastError = result.error;
            record(result.ok ? QStringLiteral("callback:ok")
                             : QStringLiteral("callback:%1").arg(result.error.message));
        };
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HttpTestServer> m_server;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<BookRepository> m_books;
    // Signals and callbacks in the order they arrived; tests compare the whole list to pin down
    // that order.
    QStringList m_events;
    // Error of the most recent callback, kept so its detail can be checked.
    AppError m_lastError;
};

// Each test gets a fresh directory, local server, saved settings naming 张三 as the last user,
// client and repository. The repository's three signals are recorded as books, current:<name> and
// authExpired. Events are cleared last so nothing from construction counts.
void TestBookRepository::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<HttpTestServer>();
    QVERIFY(m_server->listen());
    m_settings = std::make_unique<SettingsStore>(m_dir->path());
    m_settings->setLastUserName(QStringLiteral("张三"));
    QVERIFY(m_settings->save());
    m_api = std::make_unique<ApiClient>(m_server->baseUrl());
    m_books = std::make_unique<BookRepository>(m_api.get(), m_settings.get());
    connect(m_books.get(), &BookRepository::booksChanged, this, [this] { record("books"); });
    connect(m_books.get(), &BookRepository::currentBookChanged, this,
            [this](const QString &name) { record("current:" + name); });
    connect(m_books.get(), &BookRepository::authExpired, this, [this] { record("authExpired"); });
    m_events.clear();
}

void TestBookRepository::cleanup()
{
    // The repository is destroyed first, then the client it points to, then the settings, server
    // and directory, so no object outlives what it refers to.
    m_books.reset();
    m_api.reset();
    m_settings.reset();
    m_server.reset();
    m_dir.reset();
}

// Spins the event loop until a new event has arrived and the newest is a callback. Signals emitted
// before the callback are therefore already recorded when this returns.
void TestBookRepository::refreshAndWait()
{
    const int before = int(m_events.size());
    m_books->refresh(recorder());
    QTRY_VERIFY(!m_events.isEmpty() && m_events.size() > before
                && m_events.last().startsWith("callback:"));
}

void TestBookRepository::refreshSelectsStoredCurrentBook()
{
    // The stored choice for 张三 is 乙, not the first book, so the repository selects by the settings
    // of the last user. The current book is announced before booksChanged, and both come before
    // the callback.
    m_settings->setCurrentBook(QStringLiteral("张三"), QStringLiteral("乙"));
    m_server->setRoute("GET", "/Scrivo/GetBooks",
                       HttpReply::json(serverList({book("甲"), book("乙")})));
    refreshAndWait();
    QCOMPARE(m_events, (QStringList{"current:乙", "books", "callback:ok"}));
    QCOMPARE(m_books->books().size(), 2);
    QCOMPARE(m_books->currentBookName(), QStringLiteral("乙"));
    QVERIFY(m_books->findBook(QStringLiteral("甲")).has_value());
    // Lookup by name is exact: a trailing space finds nothing.
    QVERIFY(!m_books->findBook(QStringLiteral("甲 ")).has_value());
}

void TestBookRepository::refreshFallsBackToFirstBookWithoutSavingSettings()
{
    // The stored book is gone, so refresh falls back to the first listed book and updates the
    // in-memory choice. The file on disk still holds 已删除, because refresh does not save.
    m_settings->setCurrentBook(QStringLiteral("张三"), QStringLiteral("已删除"));
    QVERIFY(m_settings->save());
    m_server->setRoute("GET", "/Scrivo/GetBooks",
                       HttpReply::json(serverList({book("甲"), book("乙")})));
    refreshAndWait();
    QCOMPARE(m_events, (QStringList{"current:甲", "books", "callback:ok"}));
    QCOMPARE(m_settings->currentBook(QStringLiteral("张三")), QStringLiteral("甲"));
    QCOMPARE(SettingsStore(m_dir->path()).currentBook(QStringLiteral("张三")),
             QStringLiteral("已删除"));
}

// The first refresh fell back to 甲. The second list has the same names in another order and new
// content for 甲, so 甲 stays current, only booksChanged fires, and the held book takes the new
// content.
void TestBookRepository::refreshKeepingTheCurrentBookEmitsOnlyBooksChanged()
{
    m_server->setRoute("GET", "/Scrivo/GetBooks",
                       HttpReply::json(serverList({book("甲"), book("乙")})));
    refreshAndWait();
    m_events.clear();
    m_server->setRoute("GET", "/Scrivo/GetBooks",
                       HttpReply::json(serverList({book("乙"), book("甲", "新单元")})));
    refreshAndWait();
    QCOMPARE(m_events, (QStringList{"books", "callback:ok"}));
    QCOMPARE(m_books->currentBookName(), QStringLiteral("甲"));
    QCOMPARE(m_books->findBook(QStringLiteral("甲"))->units.first().name, QStringLiteral("新单元"));
}

void TestBookRepository::refreshWithNoBooksEmptiesCurrent()
{
    m_server->setRoute("GET", "/Scrivo/GetBooks", HttpReply::json(serverList({book("甲")})));
    refreshAndWait();
    m_events.clear();
    m_server->setRoute("GET", "/Scrivo/GetBooks", HttpReply::json("[]"));
    refreshAndWait();
    // An empty list clears the current book, announced with an empty name before booksChanged; the
    // stored choice is kept.
    QCOMPARE(m_events, (QStringList{"current:", "books", "callback:ok"}));
    QVERIFY(m_books->books().isEmpty());
    QCOMPARE(m_books->currentBookName(), QString());
    // The user's stored choice stays for when the book comes back.
    QCOMPARE(m_settings->currentBook(QStringLiteral("张三")), QStringLiteral("甲"));
}

// Each row replaces a good first list with a failing reply. A session problem (401, 403 or an
// expiry message in a 200 envelope) emits authExpired before the callback; other failures emit no
// signal. The detail column is the status as text, empty where the status was 200, or * for any
// non-empty detail.
void TestBookRepository::refreshFailure_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("detail");

    QTest::newRow("401 expires the session first")
        << 401 << QByteArray(R"({"message":"登录信息已过期"})")
        << QStringList{"authExpired", "callback:登录信息已过期"} << "401";
    QTest::newRow("403 too") << 403 << QByteArray()
                             << QStringList{"authExpired", "callback:服务器返回错误（HTTP 403）"}
                             << "403";
    QTest::newRow("expiry named in an envelope")
        << 200 << QByteArray(R"({"status":1,"msg":"登录信息已过期"})")
        << QStringList{"authExpired", "callback:登录信息已过期"} << "";
    QTest::newRow("500 emits nothing") << 500 << QByteArray()
                                       << QStringList{"callback:服务器返回错误（HTTP 500）"} << "500";
    // The content field holds a string that does not parse as JSON, so the whole list is rejected
    // with the book named in the message.
    QTest::newRow("unreadable book content emits nothing")
        << 200 << QByteArray(R"([{"BooksName":"坏书","BooksContent":"[{"}])")
        << QStringList{"callback:《坏书》的内容格式异常"} << "*";
    QTest::newRow("not a list") << 200 << QByteArray(R"({"Books":[]})")
                                << QStringList{"callback:书目数据不是数组"} << "";
}

void TestBookRepository::refreshFailure()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, events);
    QFETCH(QString, detail);

    m_server->setRoute("GET", "/Scrivo/GetBooks", HttpReply::json(serverList({book("甲")})));
    refreshAndWait();
    m_events.clear();

    m_server->setRoute("GET", "/Scrivo/GetBooks", HttpReply::json(body, status));
    refreshAndWait();
    QCOMPARE(m_events, events);
    if (detail != "*")
        QCOMPARE(m_lastError.detail, detail); // forwarded unchanged through every layer
    else
        QVERIFY(!m_lastError.detail.isEmpty());
    // After every kind of failure, the list and current book from the earlier success are kept.
    QCOMPARE(m_books->books().size(), 1);
    QCOMPARE(m_books->currentBookName(), QStringLiteral("甲"));
}

// A successful save adopts the passed list without a follow-up GetBooks and makes its first book
// current. The request body must be exactly the server encoding of that list.
void TestBookRepository::saveAllKeepsExactlyTheSavedList()
{
    m_server->setRoute("POST", "/Scrivo/SaveBook", HttpReply::json(R"({"status":"ok"})"));
    const QList<Book> saved{book("丙"), book("丁")};
    QVERIFY(saved.first().units.first().id.isEmpty());
    m_books->saveAll(saved, recorder());
    QTRY_COMPARE(m_events, (QStringList{"current:丙", "books", "callback:ok"}));

    QCOMPARE(m_server->lastRequest().body,
             QJsonDocument(booksToServerJson(saved)).toJson(QJsonDocument::Compact));
    QCOMPARE(m_books->books().size(), 2);
    // Held as passed in: identifiers stay empty, nothing is read back.
    QCOMPARE(m_books->books().first().units.first().id, QString());
    QCOMPARE(m_books->books().last().name, QStringLiteral("丁"));
    QCOMPARE(m_server->requestCount("/Scrivo/GetBooks"), 0);
}

// A 200 reply is still a failure when the envelope refuses the save; of these rows only the 401
// emits authExpired. Nothing was loaded before, so the list stays empty in every case.
void TestBookRepository::saveAllFailure_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("401") << 401 << QByteArray()
                         << QStringList{"authExpired", "callback:服务器返回错误（HTTP 401）"};
    QTest::newRow("refused save is a server failure")
        << 200 << QByteArray(R"({"status":0,"data":false,"message":"无权保存"})")
        << QStringList{"callback:无权保存"};
    QTest::newRow("html error") << 502 << QByteArray("<html></html>")
                                << QStringList{"callback:服务器返回错误（HTTP 502）"};
}

void TestBookRepository::saveAllFailure()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, events);

    m_server->setRoute("POST", "/Scrivo/SaveBook", HttpReply::json(body, status));
    m_books->saveAll({book("丙")}, recorder());
    QTRY_VERIFY(!m_events.isEmpty() && m_events.last().startsWith("callback:"));
    QCOMPARE(m_events, events);
    QVERIFY(m_books->books().isEmpty());
}

// The save is held at the server while a refresh completes with 旧. Once released, the save
// replaces the list with 新, so the reply that arrives last wins. The six events are current:旧,
// books and a callback from the refresh, then current:新, books and a callback from the save.
void TestBookRepository::lastCompletionDecidesTheList()
{
    m_server->setRoute("POST", "/Scrivo/SaveBook", HttpReply::held(R"({"status":"ok"})"));
    m_server->setRoute("GET", "/Scrivo/GetBooks", HttpReply::json(serverList({book("旧")})));
    m_books->saveAll({book("新")}, recorder());
    // Waiting until the save has reached the server makes sure it was sent before the refresh.
    QVERIFY(m_server->waitForRequests(1));
    refreshAndWait();
    QCOMPARE(m_books->books().first().name, QStringLiteral("旧"));
    m_server->releaseHeld();
    QTRY_COMPARE(m_events.size(), 6);
    QCOMPARE(m_books->books().first().name, QStringLiteral("新"));
    QCOMPARE(m_books->currentBookName(), QStringLiteral("新"));
}

void TestBookRepository::refreshesAskedTogetherShareOneRequest_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("success") << 200 << serverList({book("甲")})
                             << QStringList{"current:甲", "books", "callback:ok", "callback:ok"};
    QTest::newRow("rejected session")
        << 401 << QByteArray(R"({"message":"登录信息已过期"})")
        << QStringList{"authExpired", "callback:登录信息已过期", "callback:登录信息已过期"};
}

// The first refresh is held at the server, and a second one asked meanwhile joins it instead of
// sending its own request. One reply gives one set of signals and then both callbacks with the
// same result. The short wait after the count is reached lets any extra late event show up before
// the comparison.
void TestBookRepository::refreshesAskedTogetherShareOneRequest()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, events);
    m_server->setRoute("GET", "/Scrivo/GetBooks", HttpReply::held(body, status));
    m_books->refresh(recorder());
    QVERIFY(m_server->waitForRequests(1));
    m_books->refresh(recorder()); // a second page loads meanwhile
    m_server->releaseHeld();
    QTRY_COMPARE(m_events.size(), events.size());
    QTest::qWait(50);
    QCOMPARE(m_events, events);
    QCOMPARE(m_server->requestCount("/Scrivo/GetBooks"), 1);

    // The next refresh asks the server again.
    m_server->setRoute("GET", "/Scrivo/GetBooks", HttpReply::json(serverList({book("甲")})));
    refreshAndWait();
    QCOMPARE(m_server->requestCount("/Scrivo/GetBooks"), 2);
}

void TestBookRepository::setCurrentBookOnlyAcceptsListedBooks()
{
    m_server->setRoute("GET", "/Scrivo/GetBooks",
                       HttpReply::json(serverList({book("甲"), book("乙")})));
    refreshAndWait();
    m_events.clear();

    // An unlisted name is ignored, and re-selecting the current book emits nothing.
    m_books->setCurrentBook(QStringLiteral("不存在"));
    m_books->setCurrentBook(QStringLiteral("甲"));
    QVERIFY(m_events.isEmpty());
    QCOMPARE(m_books->currentBookName(), QStringLiteral("甲"));

    m_books->setCurrentBook(QStringLiteral("乙"));
    QCOMPARE(m_events, QStringList{"current:乙"});
    // Saved at once, for this user.
    QCOMPARE(SettingsStore(m_dir->path()).currentBook(QStringLiteral("张三")), QStringLiteral("乙"));
}

void TestBookRepository::clearAlwaysAnnouncesBoth()
{
    // clear announces booksChanged and then the empty current name even when already empty, the
    // reverse of refresh's order. It leaves the stored per-user choice alone.
    m_books->clear();
    QCOMPARE(m_events, (QStringList{"books", "current:"}));

    m_server->setRoute("GET", "/Scrivo/GetBooks", HttpReply::json(serverList({book("甲")})));
    refreshAndWait();
    m_events.clear();
    m_books->clear();
    QCOMPARE(m_events, (QStringList{"books", "current:"}));
    QVERIFY(m_books->books().isEmpty());
    QCOMPARE(m_books->currentBookName(), QString());
    QCOMPARE(m_settings->currentBook(QStringLiteral("张三")), QStringLiteral("甲"));
}

// Calls without a callback still emit their signals: the refresh gives its two events, and the
// save's 401 then adds authExpired.
void TestBookRepository::emptyCallbacksAndEarlyDestructionAreSafe()
{
    m_server->setRoute("GET", "/Scrivo/GetBooks", HttpReply::json(serverList({book("甲")})));
    m_server->setRoute("POST", "/Scrivo/SaveBook", HttpReply::json("{}", 401));
    m_books->refresh();
    QTRY_COMPARE(m_events, (QStringList{"current:甲", "books"}));
    // One after the other: two requests at once may be answered in either order.
    m_books->saveAll({book("乙")});
    QTRY_COMPARE(m_events, (QStringList{"current:甲", "books", "authExpired"}));

    // A repository that goes away while its request is out is not called.
    m_server->setRoute("GET", "/Scrivo/GetBooks", HttpReply::held("[]"));
    m_books->refresh(recorder());
    QVERIFY(m_server->waitForRequests(3));
    // The repository is destroyed while the third request is still held; after the release and a
    // 100 ms wait, no callback or signal has been recorded.
    m_books.reset();
    m_server->releaseHeld();
    QTest::qWait(100);
    QCOMPARE(m_events.size(), 3);
}

QTEST_GUILESS_MAIN(TestBookRepository)
#include "tst_bookrepository.moc"
