// How the server looks to what runs and watches it: the health check a load
// balancer or a monitor asks ("GET /health" without a session: 200 while
// the database answers, 503 while it does not; on PostgreSQL the database is
// taken away from under a running server), and the notices systemd reads
// from a unit of Type=notify (NOTIFY_SOCKET: ready once it listens,
// stopping on SIGTERM).

#include "ServerHarness.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace bw::test;

namespace {

// A datagram socket standing in for systemd's notification socket.
class NotifySocket {
public:
    explicit NotifySocket(const QString &path) : m_path(path.toLocal8Bit())
    {
        m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, m_path.constData(), sizeof(address.sun_path));
        m_bound = m_socket >= 0
                  && ::bind(m_socket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    }
    ~NotifySocket()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    bool isBound() const { return m_bound; }
    QByteArray path() const { return m_path; }

    // The next message, or an empty one when none comes in time.
    QByteArray next(int timeoutMs = 30000)
    {
        pollfd ready = {m_socket, POLLIN, 0};
        if (::poll(&ready, 1, timeoutMs) != 1)
            return {};
        char buffer[4096];
        const ssize_t size = ::recv(m_socket, buffer, sizeof(buffer), 0);
        return size > 0 ? QByteArray(buffer, size) : QByteArray();
    }

private:
    QByteArray m_path;
    int m_socket = -1;
    bool m_bound = false;
};

} // namespace

class TestServerService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void healthAnswersWhileDatabaseAnswers();
    void healthTakesOnlyGet();
    void healthReportsDatabaseLoss();
    void tellsServiceManagerWhenReadyAndStopping();

private:
    QTemporaryDir m_socketDir;
    std::unique_ptr<NotifySocket> m_notify;
    ServerHarness m_server;
};

void TestServerService::initTestCase()
{
    if (const QString problem = ServerHarness::postgresProblem(); !problem.isEmpty())
        QSKIP(qPrintable(problem));
    QVERIFY(m_socketDir.isValid());
    m_notify = std::make_unique<NotifySocket>(m_socketDir.filePath(QStringLiteral("notify")));
    QVERIFY(m_notify->isBound());
    qputenv("NOTIFY_SOCKET", m_notify->path());
    const bool started = m_server.start();
    qunsetenv("NOTIFY_SOCKET");
    QVERIFY(started);
}

void TestServerService::healthAnswersWhileDatabaseAnswers()
{
    HttpClient http(m_server.baseUrl());
    const HttpResult health = http.get(QStringLiteral("/health"));
    QCOMPARE(health.status, 200);
    QCOMPARE(health.json().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    QCOMPARE(health.data().toObject().value(QStringLiteral("database")).toString(), QStringLiteral("ok"));
    QCOMPARE(health.header("cache-control"), QByteArray("no-store"));
}

void TestServerService::healthTakesOnlyGet()
{
    HttpClient http(m_server.baseUrl());
    QCOMPARE(http.post(QStringLiteral("/health"), "{}").status, 405);
}

void TestServerService::healthReportsDatabaseLoss()
{
    if (!ServerHarness::onPostgres())
        QSKIP("needs PostgreSQL, whose database can be taken away from a running server");
    const QString database = m_server.databaseName();
    const auto allowConnections = [&database](bool allow) {
        return ServerHarness::runOnPostgresServer(
            QStringLiteral("ALTER DATABASE %1 WITH ALLOW_CONNECTIONS %2").arg(database, allow ? "true" : "false"));
    };
    // The server's connections end, and new ones are refused.
    QCOMPARE(allowConnections(false), QString());
    QCOMPARE(ServerHarness::runOnPostgresServer(
                 QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '%1'")
                     .arg(database)),
             QString());
    HttpClient http(m_server.baseUrl());
    const HttpResult health = http.get(QStringLiteral("/health"));
    QCOMPARE(allowConnections(true), QString());
    QCOMPARE(health.status, 503);
    QCOMPARE(health.message(), QStringLiteral("数据库暂时不可用"));
    QCOMPARE(health.header("retry-after"), QByteArray("5"));
    QVERIFY(m_server.isRunning());
}

void TestServerService::tellsServiceManagerWhenReadyAndStopping()
{
    const QByteArray ready = m_notify->next();
    QVERIFY2(ready.startsWith("READY=1\n"), ready.constData());
    QCOMPARE(ready.mid(8), ("STATUS=listening on " + m_server.baseUrl()).toUtf8());
    QVERIFY(m_server.stop());
    QCOMPARE(m_notify->next(), QByteArray("STOPPING=1"));
}

QTEST_GUILESS_MAIN(TestServerService)
#include "tst_server_service.moc"
