/*
 * Runs the server binary as a child process for tests and talks to it over HTTP. ServerHarness
 * writes server.json into its directory m_dir. When the tests run on PostgreSQL, it creates and
 * drops a database of its own through short-lived QPSQL connections. start launches "serve" on a
 * port chosen by the system and reads the URL from standard output, while run invokes one-off
 * command-line commands with the same config. HttpClient blocks on each QNetworkAccessManager
 * reply, and RawConnection speaks HTTP directly over a socket for byte-level tests.
 */
#include "ServerHarness.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>
#include <sys/prctl.h>

namespace bw::test {

namespace {

// The file lives in the directory named by BW_TEST_POSTGRES_STATE. A missing or unreadable file
// gives an empty string, which callers take as "nothing recorded".
QString readStateFile(const QString &name)
{
    QFile file(qEnvironmentVariable("BW_TEST_POSTGRES_STATE") + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

// The PostgreSQL server to use: BW_TEST_POSTGRES, or the one the test
// fixture started (scripts/test-postgres.sh).
QString postgresConnection()
{
    // The environment variable wins over the fixture's state file.
    if (const QString named = qEnvironmentVariable("BW_TEST_POSTGRES"); !named.isEmpty())
        return named;
    return readStateFile(QStringLiteral("connection"));
}

QHash<QString, QString> postgresSettings()
{
    QHash<QString, QString> settings;
    // Parses space-separated key=value pairs. section keeps everything after the first '=', so
    // values may contain '=' but not spaces.
    for (const QString &pair : postgresConnection().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        settings.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    return settings;
}

// Runs one statement on the PostgreSQL server's maintenance database.
QString runOnPostgres(const QString &sql)
{
    static QAtomicInt counter;
    // Each call registers its connection under a new name, because QSqlDatabase keys connections
    // by name. The atomic counter keeps names distinct across threads.
    const QString name = QStringLiteral("harness-%1").arg(counter.fetchAndAddRelaxed(1));
    QString problem;
    {
        const QHash<QString, QString> settings = postgresSettings();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(settings.value(QStringLiteral("host"), QStringLiteral("127.0.0.1")));
        db.setPort(settings.value(QStringLiteral("port"), QStringLiteral("5432")).toInt());
        db.setUserName(settings.value(QStringLiteral("user"), QStringLiteral("postgres")));
        // Always connects to the maintenance database, so CREATE and DROP DATABASE never target
        // the database this connection uses.
        db.setDatabaseName(QStringLiteral("postgres"));
        if (!db.open()) {
            problem = db.lastError().text();
        } else {
            QSqlQuery query(db);
            if (!query.exec(sql))
                problem = query.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(name);
    // An empty string means the statement succeeded.
    return problem;
}

} // namespace

bool ServerHarness::onPostgres()
{
    return qEnvironmentVariable("BW_TEST_DATABASE") == QLatin1String("postgresql");
}

// Returns an empty string when the tests do not use PostgreSQL or the server answers. Otherwise it
// gives a reason, preferring the one the fixture recorded.
QString ServerHarness::postgresProblem()
{
    if (!onPostgres())
        return {};
    if (postgresConnection().isEmpty()) {
        const QString why = readStateFile(QStringLiteral("problem"));
        return why.isEmpty() ? QStringLiteral("no PostgreSQL server: set BW_TEST_POSTGRES, or let ctest start one "
                                              "(the postgres_start fixture)")
                             : QStringLiteral("no PostgreSQL server: ") + why;
    }
    if (const QString problem = runOnPostgres(QStringLiteral("SELECT 1")); !problem.isEmpty())
        return QStringLiteral("PostgreSQL does not answer: ") + problem;
    return {};
}

QString ServerHarness::runOnPostgresServer(const QString &sql)
{
    return runOnPostgres(sql);
}

ServerHarness::ServerHarness()
{
    if (onPostgres()) {
        static QAtomicInt counter;
        // Names come from the process id and a counter, for example bw_test_4242_0, then
        // bw_test_4242_1. They use only lowercase letters, digits and underscores, so they can
        // appear unquoted in SQL.
        m_database = QStringLiteral("bw_test_%1_%2").arg(QCoreApplication::applicationPid()).arg(counter.fetchAndAddRelaxed(1));
        const QString problem = runOnPostgres(QStringLiteral("CREATE DATABASE %1").arg(m_database));
        if (!problem.isEmpty())
            qWarning("cannot create the test database: %s", qPrintable(problem));
        // Only a database this harness created is dropped later. If creation failed, the config
        // still names the database.
        m_ownsDatabase = problem.isEmpty();
        writeConfig();
    }
    m_process.setProgram(program());
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // The server goes when the test goes, even when the test crashes.
    m_process.setChildProcessModifier([this] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (m_descriptorLimit > 0) {
            const rlimit limit{rlim_t(m_descriptorLimit), rlim_t(m_descriptorLimit)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    });
}

ServerHarness::~ServerHarness()
{
    // Sends SIGKILL rather than a graceful stop, then waits at most 5 seconds.
    if (isRunning()) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // WITH (FORCE) closes any sessions still connected, so the drop is not refused.
    if (m_ownsDatabase)
        runOnPostgres(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_database));
}

QString ServerHarness::program()
{
    return QStringLiteral(BW_SERVER_BINARY);
}

// Lowercase hex MD5 of the password's UTF-8 bytes. loginRequest sends this instead of the plain
// password.
QString ServerHarness::md5Hex(const QString &password)
{
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString ServerHarness::dataDir() const
{
    return m_dir.filePath(QStringLiteral("data"));
}

void ServerHarness::setConfig(const QJsonObject &config)
{
    // Replaces the whole config and rewrites the file at once.
    m_config = config;
    writeConfig();
}

// Drops its own database if it owns one, then points its config at the other harness's database.
// Ownership stays with the other harness, which drops the database in its destructor.
void ServerHarness::shareDatabaseWith(const ServerHarness &other)
{
    if (m_ownsDatabase)
        runOnPostgres(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_database));
    m_ownsDatabase = false;
    m_database = other.m_database;
    writeConfig();
}

void ServerHarness::writeConfig()
{
    QJsonObject config = m_config;
    // A "database" entry given through setConfig wins over the generated one.
    if (onPostgres() && !config.contains(QStringLiteral("database"))) {
        const QHash<QString, QString> settings = postgresSettings();
        config.insert(QStringLiteral("database"),
                      QJsonObject{{QStringLiteral("type"), QStringLiteral("postgresql")},
                                  {QStringLiteral("host"), settings.value(QStringLiteral("host"), QStringLiteral("127.0.0.1"))},
                                  {QStringLiteral("port"), settings.value(QStringLiteral("port"), QStringLiteral("5432")).toInt()},
                                  {QStringLiteral("user"), settings.value(QStringLiteral("user"), QStringLiteral("postgres"))},
                                  {QStringLiteral("name"), m_database}});
    }
    // This is the only place m_configPath is set. Until writeConfig runs, start and run pass no
    // --config.
    m_configPath = m_dir.filePath(QStringLiteral("server.json"));
    QFile file(m_configPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(config).toJson());
}

bool ServerHarness::start()
{
    // Port 0 lets the system pick a free port; the real port is read from the server's output.
    QStringList arguments{QStringLiteral("serve"), QStringLiteral("--data-dir"), dataDir(),
                          QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")};
    if (!m_configPath.isEmpty())
        arguments << QStringLiteral("--config") << m_configPath;
    // Clears the output and URL so nothing from an earlier run is matched.
    m_output.clear();
    m_baseUrl.clear();
    m_process.setArguments(arguments);
    m_process.start();
    if (!m_process.waitForStarted(10000))
        return false;
    // The multiline option anchors ^ and $ to each line. Group 1 is the base URL with its trailing
    // slash, group 2 the port.
    static const QRegularExpression listening(QStringLiteral("^listening on (http://127\\.0\\.0\\.1:(\\d+)/)$"),
                                              QRegularExpression::MultilineOption);
    QDeadlineTimer deadline(30000);
    // Polls in 100 ms slices for up to 30 seconds and stops early if the process exits. Output
    // accumulates because the line may arrive in pieces.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(100);
        m_output += m_process.readAllStandardOutput();
        const auto match = listening.match(QString::fromUtf8(m_output));
        // Rejects a reported port of 0.
        if (match.hasMatch() && match.captured(2).toInt() > 0) {
            m_baseUrl = match.captured(1);
            return true;
        }
    }
    qWarning("server did not start: %s %s", m_output.constData(),
             m_process.readAllStandardError().constData());
    return false;
}

bool ServerHarness::stop()
{
    if (!isRunning())
        return false;
    // Asks for a graceful shutdown. It succeeds only on a normal exit with code 0.
    terminate();
    return waitForExit();
}

void ServerHarness::terminate()
{
    if (isRunning())
        ::kill(pid_t(m_process.processId()), SIGTERM);
}

bool ServerHarness::waitForExit(int timeoutMs)
{
    if (!m_process.waitForFinished(timeoutMs))
        return false;
    // Collects the last standard output so output() also shows what the server printed while
    // shutting down.
    m_output += m_process.readAllStandardOutput();
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

quint16 ServerHarness::port() const
{
    return quint16(QUrl(m_baseUrl).port());
}

bool ServerHarness::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

QString ServerHarness::output()
{
    m_output += m_process.readAllStandardOutput();
    return QString::fromUtf8(m_output);
}

QString ServerHarness::errors()
{
    // Keeps its own buffer apart from stdout, so repeated calls return everything read so far.
    m_errors += m_process.readAllStandardError();
    return QString::fromUtf8(m_errors);
}

CliResult ServerHarness::run(const QStringList &arguments, const QByteArray &input)
{
    QStringList all = arguments;
    // --config is appended only when a config file exists, some command is given, and the caller
    // did not pass --config itself.
    if (!m_configPath.isEmpty() && !arguments.isEmpty() && !arguments.contains(QStringLiteral("--config")))
        all << QStringLiteral("--config") << m_configPath;
    QProcess process;
    process.start(program(), all);
    CliResult result;
    if (!process.waitForStarted(10000))
        return result;
    // Closing the write channel gives the command end-of-file after the input.
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    // A crash yields exit code −1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

bool ServerHarness::addUser(const QString &name, const QString &password)
{
    // The password goes to the command on standard input, followed by a newline.
    const CliResult result = run({QStringLiteral("adduser"), QStringLiteral("--data-dir"), dataDir(), name},
                                 password.toUtf8() + '\n');
    if (result.exitCode != 0)
        qWarning("adduser failed: %s", qPrintable(result.err));
    return result.exitCode == 0;
}

QJsonObject HttpResult::json() const
{
    // Invalid JSON, or JSON that is not an object, gives an empty object.
    return QJsonDocument::fromJson(body).object();
}

QByteArray HttpResult::header(const QByteArray &name) const
{
    // Returns the first header whose name matches regardless of case, or an empty value if none
    // matches.
    for (const auto &pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return {};
}

HttpClient::HttpClient(const QString &baseUrl) : m_baseUrl(baseUrl)
{
    // Replies are not deleted automatically; collect schedules each one for deletion after reading
    // it.
    m_manager.setAutoDeleteReplies(false);
}

namespace {

QNetworkRequest request(const QString &url, const Headers &headers, const QByteArray &contentType)
{
    QNetworkRequest request{QUrl(url)};
    // Content-Type is set before the extra headers, so a Content-Type among them replaces it.
    if (!contentType.isEmpty())
        request.setRawHeader("Content-Type", contentType);
    for (const auto &header : headers)
        request.setRawHeader(header.first, header.second);
    return request;
}

} // namespace

HttpResult collect(QNetworkReply *reply, int timeoutMs)
{
    // An already finished reply would never emit finished again, so the loop only runs for a
    // pending one.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Ends the loop at the timeout even if no reply arrives.
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    HttpResult result;
    if (reply->isFinished()) {
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        result.headers = reply->rawHeaderPairs();
    } else {
        // On timeout the request is aborted and the result keeps its default values.
        reply->abort();
    }
    reply->deleteLater();
    return result;
}

HttpResult HttpClient::get(const QString &path, const Headers &headers)
{
    return collect(m_manager.get(request(url(path), headers, {})));
}

HttpResult HttpClient::post(const QString &path, const QByteArray &body, const Headers &headers,
                            const QByteArray &contentType)
{
    return collect(m_manager.post(request(url(path), headers, contentType), body));
}

HttpResult HttpClient::loginRequest(const QString &name, const QString &password)
{
    const QJsonObject body{{QStringLiteral("UserName"), name},
                           {QStringLiteral("Password"), ServerHarness::md5Hex(password)},
                           {QStringLiteral("Station"), QStringLiteral("墨笺学伴")}};
    return post(QStringLiteral("Login/v2"), QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QString HttpClient::login(const QString &name, const QString &password)
{
    const HttpResult result = loginRequest(name, password);
    // Empty when the login response carries no token.
    return result.data().toObject().value(QStringLiteral("token")).toString();
}

Headers HttpClient::bearer(const QString &token)
{
    return {{"Authorization", "Bearer " + token.toUtf8()}};
}

// Builds a book list: each name becomes one book tagged with tag in Remark. BooksContent is the
// units array encoded as a JSON string inside the JSON, holding one unit with one lesson.
QByteArray bookListBody(const QStringList &names, const QString &tag)
{
    QJsonArray books;
    for (const QString &name : names) {
        const QJsonArray units{QJsonObject{
            {QStringLiteral("id"), QStringLiteral("u1")},
            {QStringLiteral("UnitName"), QStringLiteral("第一单元")},
            {QStringLiteral("Lessons"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("l1")},
                                                               {QStringLiteral("LessonName"), QStringLiteral("春雨")},
                                                               {QStringLiteral("Content"), QStringLiteral("春雨轻轻下。")}}}}}};
        books.append(QJsonObject{{QStringLiteral("BooksType"), QStringLiteral("语文")},
                                 {QStringLiteral("BooksName"), name},
                                 {QStringLiteral("Remark"), tag},
                                 {QStringLiteral("BooksContent"),
                                  QString::fromUtf8(QJsonDocument(units).toJson(QJsonDocument::Compact))}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("Books"), books}}).toJson(QJsonDocument::Compact);
}

} // namespace bw::test

namespace bw::test {

QByteArray RawResponse::header(const QByteArray &name) const
{
    for (const auto &pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return {};
}

QJsonObject RawResponse::json() const
{
    return QJsonDocument::fromJson(body).object();
}

RawConnection::RawConnection(quint16 port)
{
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    // Waits up to 10 seconds; a failed connection shows only as a later send failing.
    m_socket.waitForConnected(10000);
}

bool RawConnection::send(const QByteArray &bytes)
{
    // A short write counts as failure. The loop then blocks until every byte has left the buffer.
    if (!isConnected() || m_socket.write(bytes) != bytes.size())
        return false;
    while (m_socket.bytesToWrite() > 0) {
        if (!m_socket.waitForBytesWritten(10000))
            return false;
    }
    return true;
}

bool RawConnection::fill(int timeoutMs)
{
    // Fails only when nothing is buffered in the socket and nothing arrives in time.
    if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(timeoutMs))
        return false;
    m_buffer += m_socket.readAll();
    return true;
}

RawResponse RawConnection::readResponse(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    RawResponse response;
    qsizetype end = -1;
    // Reads until the blank line that ends the headers, within one overall deadline.
    while ((end = m_buffer.indexOf("\r\n\r\n")) < 0) {
        if (deadline.hasExpired() || !fill(int(deadline.remainingTime())))
            return response;
    }
    // Lines are split on LF alone; the trailing CR is removed by the trims below.
    const QList<QByteArray> lines = m_buffer.left(end).split('\n');
    m_buffer.remove(0, end + 4);
    const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
    // The status code is the second token of the status line.
    response.status = statusLine.value(1).toInt();
    qint64 length = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        const QByteArray name = lines.at(i).left(colon).trimmed();
        const QByteArray value = lines.at(i).mid(colon + 1).trimmed();
        response.headers.append({name, value});
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
    }
    // These statuses carry no body, so none is read. A status of 0 from an unparsable line also
    // returns here.
    if (response.status < 200 || response.status == 204 || response.status == 304)
        return response;
    if (length < 0) {
        // Without Content-Length the body is everything received until the connection goes quiet
        // for the rest of the deadline or closes. Chunked encoding is not decoded.
        while (fill(int(std::max<qint64>(deadline.remainingTime(), 0)))) {}
        response.body = m_buffer;
        m_buffer.clear();
        return response;
    }
    while (m_buffer.size() < length) {
        if (deadline.hasExpired() || !fill(int(deadline.remainingTime()))) {
            // Status 0 marks a body cut short.
            response.status = 0;
            return response;
        }
    }
    response.body = m_buffer.left(length);
    // Bytes beyond this body stay buffered for the next readResponse, so pipelined responses can
    // be read one by one.
    m_buffer.remove(0, length);
    return response;
}

bool RawConnection::waitForClose(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            return true;
        // Waits in slices of at most 100 ms and discards anything the server sends before closing.
        m_socket.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 100)));
        m_socket.readAll();
    }
    return m_socket.state() != QAbstractSocket::ConnectedState;
}

bool RawConnection::hasDataWithin(int timeoutMs)
{
    // Bytes already buffered count, so a response received with an earlier one is seen without
    // waiting.
    return !m_buffer.isEmpty() || m_socket.bytesAvailable() > 0 || m_socket.waitForReadyRead(timeoutMs);
}

} // namespace bw::test
