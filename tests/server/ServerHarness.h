#pragma once

// Runs the real brushwise-server program in a temporary data folder and
// speaks HTTP to it, for black-box tests.
//
//   bw::test::ServerHarness server;
//   QVERIFY(server.addUser("alice", "secret"));
//   QVERIFY(server.start());
//   bw::test::HttpClient http(server.baseUrl());
//   const QString token = http.login("alice", "secret");

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace bw::test {

struct CliResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// With BW_TEST_DATABASE=postgresql in the environment, the servers keep
// their data in PostgreSQL instead of SQLite: each harness creates a
// database of its own on the server named by BW_TEST_POSTGRES (libpq
// style, "host=… port=… user=…") or else started by ctest's postgres_start
// fixture (BW_TEST_POSTGRES_STATE), and drops it again.
class ServerHarness {
public:
    ServerHarness();
    ~ServerHarness();

    static bool onPostgres();
    // Why the PostgreSQL the test asks for cannot be used; empty when it can
    // (or when the test runs on SQLite).
    static QString postgresProblem();

    // On PostgreSQL: the database of this harness's servers, and one
    // statement run on the server's maintenance database (the problem, or
    // an empty text).
    QString databaseName() const { return m_database; }
    static QString runOnPostgresServer(const QString &sql);

    QString dataDir() const;
    // Written as the configuration file, passed to every command from then on.
    void setConfig(const QJsonObject &config);
    // A second server on the same data: this harness uses other's database.
    void shareDatabaseWith(const ServerHarness &other);

    // Started servers may open at most this many descriptors (soft and hard limit).
    void setDescriptorLimit(int limit) { m_descriptorLimit = limit; }

    // Starts "serve" on 127.0.0.1:0 and waits for its "listening on" line.
    bool start();
    // SIGTERM, then waits; true when the program ended with exit code 0.
    bool stop();
    // SIGTERM without waiting; then waitForExit.
    void terminate();
    bool waitForExit(int timeoutMs = 30000);
    quint16 port() const;
    bool isRunning() const;
    QString baseUrl() const { return m_baseUrl; }
    // What the server printed on standard output (the request log) so far.
    QString output();
    // What it printed on standard error (its problems) so far.
    QString errors();

    CliResult run(const QStringList &arguments, const QByteArray &input = {});
    bool addUser(const QString &name, const QString &password);

    static QString program();
    static QString md5Hex(const QString &password);

private:
    void writeConfig();

    QTemporaryDir m_dir;
    QJsonObject m_config;
    QString m_database; // on PostgreSQL
    bool m_ownsDatabase = false;
    QString m_configPath;
    QProcess m_process;
    QString m_baseUrl;
    QByteArray m_output;
    int m_descriptorLimit = 0;
    QByteArray m_errors;
};

struct HttpResult {
    int status = 0; // 0: no HTTP reply
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    QJsonObject json() const;
    QString message() const { return json().value(QStringLiteral("message")).toString(); }
    QJsonValue data() const { return json().value(QStringLiteral("data")); }
    QByteArray header(const QByteArray &name) const;
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

class HttpClient {
public:
    explicit HttpClient(const QString &baseUrl);

    HttpResult get(const QString &path, const Headers &headers = {});
    HttpResult post(const QString &path, const QByteArray &body, const Headers &headers = {},
                    const QByteArray &contentType = "application/json; charset=utf-8");

    // Sends the login the client sends (MD5 of the password); the token, or
    // an empty text when the login was refused.
    HttpResult loginRequest(const QString &name, const QString &password);
    QString login(const QString &name, const QString &password);

    static Headers bearer(const QString &token);

    QNetworkAccessManager &manager() { return m_manager; }
    QString url(const QString &path) const { return m_baseUrl + path; }

private:
    QString m_baseUrl;
    QNetworkAccessManager m_manager;
};

// Finishes the reply (turning the event loop) and collects it.
HttpResult collect(class QNetworkReply *reply, int timeoutMs = 60000);

// One HTTP response as read from a raw connection.
struct RawResponse {
    int status = 0; // 0: none arrived in time
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
    QJsonObject json() const;
};

// A plain TCP connection to the server for requests the Qt client would
// never send (bad framing, slow senders, pipelines), with blocking waits.
class RawConnection {
public:
    explicit RawConnection(quint16 port);

    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool send(const QByteArray &bytes);
    // Reads one response (a 100 Continue counts as one).
    RawResponse readResponse(int timeoutMs = 10000);
    // Whether the server closed the connection within the time; what it
    // sent meanwhile is dropped.
    bool waitForClose(int timeoutMs);
    // Whether anything arrived within the time (left unread).
    bool hasDataWithin(int timeoutMs);

private:
    bool fill(int timeoutMs);

    QTcpSocket m_socket;
    QByteArray m_buffer;
};

// The server form of a book list with one book per name; `tag` goes into
// the remark so that lists with the same names differ.
QByteArray bookListBody(const QStringList &names, const QString &tag = {});

} // namespace bw::test
