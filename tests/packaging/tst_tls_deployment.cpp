// The school deployment of the README, brought up on 127.0.0.1: nginx from
// Debian terminates TLS with a certificate of a throw-away certificate
// authority and passes requests to two servers on one PostgreSQL database,
// configured by the example files that the server package ships
// (packaging/nginx/brushwise-school.conf, packaging/server/school-a.json).
// The client signs in, saves and loads over https once it trusts that
// authority, and refuses the server while it does not.
//
// Qt's OpenSSL backend reads the system's certificate folders
// (/etc/ssl/certs, which update-ca-certificates fills) and ignores
// SSL_CERT_FILE and SSL_CERT_DIR, so the test gives the authority to Qt's
// default TLS configuration, the process's equivalent of the system store.

#include "ServerHarness.h"

#include "core/Textbook.h"
#include "net/ApiClient.h"
#include "support/ResultCatcher.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>

using namespace bw;
using namespace bw::test;

namespace {

// The user is added to server A in plain text, but login sends the md5Hex digest of the same
// password.
const QString kUser = QStringLiteral("teacher");
const QString kPassword = QStringLiteral("床前明月光");

// Returns an empty array when the file cannot be opened, so a missing example file shows up later
// as an empty object or a failed contains check.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the file opened and every byte was written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Runs a program to its end; its error output when it failed.
QString runTool(const QString &program, const QStringList &arguments)
{
    // Sixty seconds covers key generation. A timeout, crash or non-zero exit returns the program
    // name and its error output, so an empty string means success.
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        return program + QLatin1String(": ") + QString::fromLocal8Bit(process.readAllStandardError());
    }
    return {};
}

// Listening on port 0 makes the system choose a free port, which the probe releases when it goes
// out of scope. Returns 0 if listening fails.
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// One unit holding one lesson is enough for save and load to round-trip, and only the book name
// varies between books.
Book bookNamed(const QString &name)
{
    Lesson lesson;
    lesson.id = QStringLiteral("l-1");
    lesson.name = QStringLiteral("1 静夜思");
    lesson.title = QStringLiteral("静夜思");
    lesson.content = QStringLiteral("床前明月光，\n疑是地上霜。");
    lesson.readingWords = QStringLiteral("床 前 明 月 光");
    lesson.writingWords = QStringLiteral("前 明 月");
    Unit unit;
    unit.id = QStringLiteral("u-1");
    unit.name = QStringLiteral("第一单元");
    unit.lessons = {lesson};
    Book book;
    book.name = name;
    book.units = {unit};
    return book;
}

} // namespace

// Qt runs the slots in declaration order, and the order matters here. The refusal check runs
// before the test authority is trusted and then installs that trust. The next slots rely on the
// books saved by the second, and the last one stops server A for good.
class TestTlsDeployment : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void clientRefusesServerOfUnknownAuthority();
    void signInSaveAndLoadOverHttps();
    void healthCheckThroughProxy();
    void otherServerAnswersWhenOneStops();

private:
    QString makeCertificates();
    QString writeNginxConfig(quint16 serverPortA, quint16 serverPortB);
    bool startNginx();
    std::unique_ptr<ApiClient> signIn(QString *failure = nullptr);
    QString proxyUrl() const { return QStringLiteral("https://127.0.0.1:%1/").arg(m_proxyPort); }

    // Holds the certificates, the nginx configuration, the logs and the temp folders; every path
    // given to nginx points inside it.
    QTemporaryDir m_dir;
    std::unique_ptr<ServerHarness> m_serverA;
    std::unique_ptr<ServerHarness> m_serverB;
    QProcess m_nginx;
    // Chosen by writeNginxConfig, then used by proxyUrl and by the connection probe in startNginx.
    quint16 m_proxyPort = 0;
};

void TestTlsDeployment::initTestCase()
{
    if (!ServerHarness::onPostgres())
        QSKIP("needs PostgreSQL for two servers on one database: run it through ctest (tst_tls_deployment)");
    if (const QString problem = ServerHarness::postgresProblem(); !problem.isEmpty())
        QSKIP(qPrintable(problem));
    // With a path list given, findExecutable looks only in /usr/sbin, where Debian installs nginx.
    if (QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")}).isEmpty())
        QSKIP("nginx is not installed (apt-get install nginx)");
    QVERIFY(m_dir.isValid());
    const QString certificates = makeCertificates();
    // An empty string means success; otherwise it is the failing tool's error output, shown as the
    // failure message.
    QVERIFY2(certificates.isEmpty(), qPrintable(certificates));

    // Both servers take the example configuration of an instance; the
    // harness gives them their addresses and the test's database.
    QJsonObject config = QJsonDocument::fromJson(readFile(QStringLiteral(BW_SCHOOL_CONFIG))).object();
    // The shipped example must name a database. It and listen are removed so the harness supplies
    // the test's own.
    QVERIFY(config.contains(QStringLiteral("database")));
    config.remove(QStringLiteral("database"));
    config.remove(QStringLiteral("listen"));
    m_serverA = std::make_unique<ServerHarness>();
    m_serverB = std::make_unique<ServerHarness>();
    m_serverA->setConfig(config);
    m_serverB->setConfig(config);
    // B uses A's database, so the user added through A can sign in through either server, and
    // books saved through one can be loaded through the other.
    m_serverB->shareDatabaseWith(*m_serverA);
    QVERIFY(m_serverA->addUser(kUser, kPassword));
    QVERIFY(m_serverA->start());
    QVERIFY(m_serverB->start());

    const QString site = writeNginxConfig(m_serverA->port(), m_serverB->port());
    QVERIFY2(site.isEmpty(), qPrintable(site));
    // If nginx does not come up, its error log becomes the failure message.
    QVERIFY2(startNginx(), readFile(m_dir.filePath(QStringLiteral("error.log"))).constData());
}

void TestTlsDeployment::cleanupTestCase()
{
    // On Unix, terminate sends SIGTERM, and kill follows only if nginx has not exited within ten
    // seconds.
    if (m_nginx.state() != QProcess::NotRunning) {
        m_nginx.terminate();
        if (!m_nginx.waitForFinished(10000))
            m_nginx.kill();
        m_nginx.waitForFinished(5000);
    }
    // nginx is stopped before the servers it forwards to are released.
    m_serverB.reset();
    m_serverA.reset();
}

// A certificate authority and a certificate for 127.0.0.1 signed by it, as
// a school would make them (or have them made).
QString TestTlsDeployment::makeCertificates()
{
    const auto path = [this](const char *name) { return m_dir.filePath(QLatin1String(name)); };
    const QString openssl = QStringLiteral("openssl");
    // Options shared by both keys: a new P-256 EC key written unencrypted (-nodes), so nginx can
    // load it without a passphrase.
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // A self-signed authority valid for two days, marked as a CA that may sign certificates and
    // revocation lists.
    if (QString failure = runTool(openssl, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                                               + QStringList{QStringLiteral("-days"), QStringLiteral("2"),
                                                             QStringLiteral("-subj"), QStringLiteral("/CN=Brushwise Test School CA"),
                                                             QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                                             QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"),
                                                             QStringLiteral("-keyout"), path("ca.key"),
                                                             QStringLiteral("-out"), path("ca.crt")});
        !failure.isEmpty()) {
        return failure;
    }
    if (QString failure = runTool(openssl, QStringList{QStringLiteral("req")} + ecKey
                                               + QStringList{QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                                                             QStringLiteral("-keyout"), path("server.key"),
                                                             QStringLiteral("-out"), path("server.csr")});
        !failure.isEmpty()) {
        return failure;
    }
    // TLS clients match an IP address against subjectAltName, not the common name, so this IP
    // entry lets the client accept the certificate for 127.0.0.1.
    if (!writeFile(path("server.ext"), "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                       "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")) {
        return QStringLiteral("cannot write server.ext");
    }
    // Signs the request with the authority; -CAcreateserial creates the serial file that openssl
    // needs on first use. Its result is the method's result.
    return runTool(openssl, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), path("server.csr"),
                             QStringLiteral("-CA"), path("ca.crt"), QStringLiteral("-CAkey"), path("ca.key"),
                             QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                             QStringLiteral("-extfile"), path("server.ext"), QStringLiteral("-out"), path("server.crt")});
}

// The shipped site with this machine's ports and the test's certificate,
// inside a main configuration that keeps everything in the test's folder.
QString TestTlsDeployment::writeNginxConfig(quint16 serverPortA, quint16 serverPortB)
{
    // The port is chosen before the site is edited, because the listen line needs it.
    m_proxyPort = freePort();
    QString site = QString::fromUtf8(readFile(QStringLiteral(BW_NGINX_SITE)));
    // Each pair must find its text in the shipped site, or the method fails naming it rather than
    // leaving nginx on 443 or on the example's server ports. The IPv6 listen line is removed
    // entirely.
    const QList<QPair<QString, QString>> replacements{
        {QStringLiteral("server 127.0.0.1:8081 "), QStringLiteral("server 127.0.0.1:%1 ").arg(serverPortA)},
        {QStringLiteral("server 127.0.0.1:8082 "), QStringLiteral("server 127.0.0.1:%1 ").arg(serverPortB)},
        {QStringLiteral("listen 443 ssl http2;"), QStringLiteral("listen 127.0.0.1:%1 ssl http2;").arg(m_proxyPort)},
        {QStringLiteral("listen [::]:443 ssl http2;"), QString()},
        {QStringLiteral("/etc/ssl/brushwise/brushwise.crt"), m_dir.filePath(QStringLiteral("server.crt"))},
        {QStringLiteral("/etc/ssl/brushwise/brushwise.key"), m_dir.filePath(QStringLiteral("server.key"))},
    };
    for (const auto &[from, to] : replacements) {
        if (!site.contains(from))
            return QStringLiteral("the nginx example no longer has \"%1\"").arg(from);
        site.replace(from, to);
    }
    const QString dir = m_dir.path();
    // Run by root, nginx's workers would otherwise become "nobody", who may
    // not enter the test's folder.
    const QString user = ::geteuid() == 0 ? QStringLiteral("user root root;\n") : QString();
    // daemon off keeps nginx in the foreground, where QProcess watches it. The pid file, logs and
    // every temp path go into the test folder.
    const QString main = user + QStringLiteral(
        "daemon off;\n"
        "worker_processes 1;\n"
        "pid %1/nginx.pid;\n"
        "error_log %1/error.log;\n"
        "events { worker_connections 256; }\n"
        "http {\n"
        "    access_log %1/access.log;\n"
        "    client_body_temp_path %1/body;\n"
        "    proxy_temp_path %1/proxy;\n"
        "    fastcgi_temp_path %1/fastcgi;\n"
        "    uwsgi_temp_path %1/uwsgi;\n"
        "    scgi_temp_path %1/scgi;\n"
        "    include %1/site.conf;\n"
        "}\n").arg(dir);
    if (!writeFile(m_dir.filePath(QStringLiteral("site.conf")), site.toUtf8())
        || !writeFile(m_dir.filePath(QStringLiteral("nginx.conf")), main.toUtf8())) {
        return QStringLiteral("cannot write the nginx configuration");
    }
    return {};
}

bool TestTlsDeployment::startNginx()
{
    // -p makes the test folder the prefix, and -e sends early errors there before nginx.conf is
    // read.
    const QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")});
    m_nginx.start(nginx, {QStringLiteral("-p"), m_dir.path(), QStringLiteral("-c"), m_dir.filePath(QStringLiteral("nginx.conf")),
                          QStringLiteral("-e"), m_dir.filePath(QStringLiteral("error.log"))});
    if (!m_nginx.waitForStarted(10000))
        return false;
    // Polls until the proxy port accepts a connection or nginx exits. The exit case ends the wait
    // early, and the final state check turns it into a failure.
    return QTest::qWaitFor(
        [this] {
            if (m_nginx.state() != QProcess::Running)
                return true;
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_proxyPort);
            return probe.waitForConnected(200);
        },
        20000)
           && m_nginx.state() == QProcess::Running;
}

std::unique_ptr<ApiClient> TestTlsDeployment::signIn(QString *failure)
{
    // A fresh client aimed at the proxy, not at either server.
    auto client = std::make_unique<ApiClient>(proxyUrl());
    ResultCatcher<LoginInfo> login;
    client->login(kUser, ServerHarness::md5Hex(kPassword), QStringLiteral("墨笺学伴"), login.callback());
    // Waits for one result for up to 30 seconds; a timeout or a failed result gives no client.
    if (!login.wait(1, 30000) || !login.last().ok) {
        // The failure text is the error message followed by its detail, so callers can test how
        // the message starts.
        if (failure && login.count() > 0)
            *failure = login.last().error.message + QLatin1Char(' ') + login.last().error.detail;
        return nullptr;
    }
    const LoginInfo info = login.last().value;
    // The session from the login reply is what authorizes the client's later calls.
    client->setSession({info.userName, info.token, info.station});
    return client;
}

void TestTlsDeployment::clientRefusesServerOfUnknownAuthority()
{
    QString failure;
    // Until the test authority is trusted, sign-in must fail with the network failure message.
    QVERIFY(!signIn(&failure));
    QVERIFY2(failure.startsWith(QStringLiteral("网络连接失败")), qPrintable(failure));
    // Refused in the handshake: the servers never saw the login.
    QVERIFY(!m_serverA->output().contains(QStringLiteral("/login/v2"), Qt::CaseInsensitive));
    QVERIFY(!m_serverB->output().contains(QStringLiteral("/login/v2"), Qt::CaseInsensitive));

    // From here on the test's authority is trusted, as an administrator
    // makes a machine trust the school's.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    QVERIFY(tls.addCaCertificates(m_dir.filePath(QStringLiteral("ca.crt"))));
    // The default configuration applies to every later request in the process, including those of
    // the following slots.
    QSslConfiguration::setDefaultConfiguration(tls);
}

void TestTlsDeployment::signInSaveAndLoadOverHttps()
{
    QString failure;
    auto client = signIn(&failure);
    QVERIFY2(client, qPrintable(failure));

    const QList<Book> books{bookNamed(QStringLiteral("古诗读本")), bookNamed(QStringLiteral("第二册"))};
    ResultCatcher<bool> saved;
    client->saveBooks(books, saved.callback());
    QVERIFY(saved.wait(1, 30000));
    QVERIFY2(saved.last().ok, qPrintable(saved.last().error.message));

    // Several loads, so that both servers answer one.
    for (int i = 0; i < 4; ++i) {
        ResultCatcher<QByteArray> loaded;
        client->getBooks(loaded.callback());
        QVERIFY(loaded.wait(1, 30000));
        QVERIFY2(loaded.last().ok, qPrintable(loaded.last().error.message));
        // The load returns a JSON array with one element per saved book.
        const QJsonArray list = QJsonDocument::fromJson(loaded.last().value).array();
        QCOMPARE(list.size(), 2);
        QVERIFY(QString::fromUtf8(loaded.last().value).contains(QStringLiteral("古诗读本")));
    }
    // Each server logs a request once its reply is out.
    QTRY_VERIFY_WITH_TIMEOUT(m_serverA->output().contains(QStringLiteral("/scrivo/"), Qt::CaseInsensitive), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_serverB->output().contains(QStringLiteral("/scrivo/"), Qt::CaseInsensitive), 10000);
}

void TestTlsDeployment::healthCheckThroughProxy()
{
    QNetworkAccessManager manager;
    // A plain request outside ApiClient, which relies on the trusted default configuration; the
    // body must report the database as ok.
    const HttpResult health = collect(manager.get(QNetworkRequest(QUrl(proxyUrl() + QStringLiteral("health")))));
    QCOMPARE(health.status, 200);
    QCOMPARE(health.data().toObject().value(QStringLiteral("database")).toString(), QStringLiteral("ok"));
}

void TestTlsDeployment::otherServerAnswersWhenOneStops()
{
    // Signs in while both servers run, then stops A for good.
    auto client = signIn();
    QVERIFY(client);
    // nginx must now send every load to B, which shares the database, so the two books saved by
    // the earlier slot are still found.
    QVERIFY(m_serverA->stop());
    for (int i = 0; i < 3; ++i) {
        ResultCatcher<QByteArray> loaded;
        client->getBooks(loaded.callback());
        QVERIFY(loaded.wait(1, 30000));
        QVERIFY2(loaded.last().ok, qPrintable(loaded.last().error.message));
        QCOMPARE(QJsonDocument::fromJson(loaded.last().value).array().size(), 2);
    }
}

QTEST_GUILESS_MAIN(TestTlsDeployment)
#include "tst_tls_deployment.moc"
