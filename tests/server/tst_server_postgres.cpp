// Two servers on one PostgreSQL database behave as one: a session opened on
// one is good on the other, saves from both keep the history whole, a change
// made through one is what the other sends, and wrong logins count together.

#include "ServerHarness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <memory>
#include <vector>

using namespace bw::test;

namespace {

QString remarkOf(const HttpResult &result)
{
    return result.data().toObject().value("Books").toArray().at(0).toObject().value("Remark").toString();
}

} // namespace

class TestServerPostgres : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sessionsAreShared();
    void savesFromBothKeepTheHistoryWhole();
    void wrongLoginsCountOnBoth();

private:
    std::unique_ptr<ServerHarness> m_first;
    std::unique_ptr<ServerHarness> m_second;
};

void TestServerPostgres::initTestCase()
{
    if (const QString problem = ServerHarness::postgresProblem(); !problem.isEmpty())
        QSKIP(qPrintable(problem));
    if (!ServerHarness::onPostgres())
        QSKIP("runs with BW_TEST_DATABASE=postgresql");
    m_first = std::make_unique<ServerHarness>();
    m_second = std::make_unique<ServerHarness>();
    m_second->shareDatabaseWith(*m_first);
    const QJsonObject config{{"backoff", QJsonObject{{"freeFailures", 2}, {"baseDelayMs", 60000}}}};
    m_first->setConfig(config);
    m_second->setConfig(config);
    QVERIFY(m_first->addUser("alice", "pw"));
    QVERIFY(m_first->addUser("bob", "pw"));
    QVERIFY(m_first->start());
    QVERIFY(m_second->start());
}

void TestServerPostgres::cleanupTestCase()
{
    m_second.reset(); // before the harness that owns the database
    m_first.reset();
}

void TestServerPostgres::sessionsAreShared()
{
    HttpClient first(m_first->baseUrl());
    HttpClient second(m_second->baseUrl());
    const QString token = first.login("alice", "pw");
    QVERIFY(!token.isEmpty());
    QCOMPARE(second.post("Scrivo/SaveBook", bookListBody({"书"}, "from second"), HttpClient::bearer(token)).status, 200);
    QCOMPARE(remarkOf(first.get("Scrivo/GetBooks", HttpClient::bearer(token))), QStringLiteral("from second"));
    // A new password, set once, ends the session on both.
    QCOMPARE(m_first->run({"passwd", "--data-dir", m_first->dataDir(), "alice"}, "pw\n").exitCode, 0);
    QCOMPARE(first.get("Scrivo/GetBooks", HttpClient::bearer(token)).status, 401);
    QCOMPARE(second.get("Scrivo/GetBooks", HttpClient::bearer(token)).status, 401);
}

void TestServerPostgres::savesFromBothKeepTheHistoryWhole()
{
    HttpClient first(m_first->baseUrl());
    HttpClient second(m_second->baseUrl());
    const QString token = second.login("bob", "pw");
    QVERIFY(!token.isEmpty());
    // Each server's ready reply of the list is warm before the saves.
    QCOMPARE(first.get("Scrivo/GetBooks", HttpClient::bearer(token)).status, 200);
    QCOMPARE(second.get("Scrivo/GetBooks", HttpClient::bearer(token)).status, 200);

    constexpr int kSavesEach = 8;
    std::vector<std::unique_ptr<QNetworkAccessManager>> managers;
    QList<QNetworkReply *> replies;
    for (int i = 0; i < 2 * kSavesEach; ++i) {
        managers.push_back(std::make_unique<QNetworkAccessManager>());
        const QString base = i % 2 ? m_second->baseUrl() : m_first->baseUrl();
        QNetworkRequest request(QUrl(base + "Scrivo/SaveBook"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        replies.append(managers.back()->post(request, bookListBody({"书"}, QString::number(i))));
    }
    for (QNetworkReply *reply : replies)
        QCOMPARE(collect(reply).status, 200);

    // Both send the list that was saved last, and every other save is in the
    // history under versions without gaps.
    const QString current = remarkOf(first.get("Scrivo/GetBooks", HttpClient::bearer(token)));
    QCOMPARE(remarkOf(second.get("Scrivo/GetBooks", HttpClient::bearer(token))), current);
    const CliResult history = m_second->run({"history", "--data-dir", m_second->dataDir(), "bob"});
    static const QRegularExpression line(QStringLiteral("^(当前|历史) 版本 (\\d+) "), QRegularExpression::MultilineOption);
    QList<int> versions;
    for (auto it = line.globalMatch(history.out); it.hasNext();)
        versions.append(it.next().captured(2).toInt());
    QCOMPARE(versions.size(), 2 * kSavesEach);
    for (qsizetype i = 0; i < versions.size(); ++i)
        QCOMPARE(versions.at(i), 2 * kSavesEach - int(i));
    QSet<QString> remarks;
    for (int version : versions) {
        const CliResult exported =
            m_first->run({"export", "--data-dir", m_first->dataDir(), "bob", "--version", QString::number(version)});
        remarks.insert(QJsonDocument::fromJson(exported.out.toUtf8())
                           .object().value("Books").toArray().at(0).toObject().value("Remark").toString());
    }
    QCOMPARE(remarks.size(), 2 * kSavesEach);
    QVERIFY(remarks.contains(current));
}

void TestServerPostgres::wrongLoginsCountOnBoth()
{
    HttpClient first(m_first->baseUrl());
    HttpClient second(m_second->baseUrl());
    QCOMPARE(first.loginRequest("bob", "guess").status, 400);
    QCOMPARE(second.loginRequest("bob", "guess").status, 400);
    QCOMPARE(first.loginRequest("bob", "guess").status, 400);
    // Three failures on two servers: locked on both, even for the right password.
    QCOMPARE(second.loginRequest("bob", "pw").status, 429);
    QCOMPARE(first.loginRequest("bob", "pw").status, 429);
}

QTEST_GUILESS_MAIN(TestServerPostgres)
#include "tst_server_postgres.moc"
