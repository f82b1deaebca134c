#include "server/ServerRunner.h"

#include "server/ApiHandler.h"
#include "server/HttpFrontend.h"
#include "server/LoginThrottle.h"
#include "server/RequestLog.h"
#include "server/SqlServerStore.h"
#include "server/WordEngine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSemaphore>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QThread>

#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace bw::server {

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// Turns SIGINT and SIGTERM into a quit of the event loop.
bool installSignalHandlers()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [notifier] {
        char byte;
        [[maybe_unused]] const ssize_t read = ::read(g_signalPipe[0], &byte, 1);
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    return true;
}

class Worker final : public QThread {
public:
    Worker(const ServerShared &shared, const QString &dataDir, int listenFd)
        : m_shared(shared), m_dataDir(dataDir), m_listenFd(listenFd)
    {
    }

    // Blocks until the worker accepts connections or has given up.
    QString waitUntilStarted()
    {
        m_started.acquire();
        return m_failure;
    }

protected:
    void run() override
    {
        auto store = SqlServerStore::openSqlite(m_dataDir);
        if (!store.ok) {
            fail(store.error.message + QStringLiteral("：") + store.error.detail);
            return;
        }
        ApiHandler handler(m_shared, std::move(store.value));
        HttpFrontend frontend(&handler, m_shared.log);
        auto *listener = new GuardedTcpServer(&frontend, m_shared.config.maxBodyBytes, m_shared.log);
        if (!listener->setSocketDescriptor(m_listenFd)) {
            delete listener;
            ::close(m_listenFd);
            fail(QStringLiteral("工作线程无法使用监听端口"));
            return;
        }
        frontend.bind(listener);
        m_started.release();
        exec();
    }

private:
    void fail(const QString &message)
    {
        m_failure = message;
        m_started.release();
    }

    ServerShared m_shared;
    QString m_dataDir;
    int m_listenFd;
    QSemaphore m_started;
    QString m_failure;
};

} // namespace

int runServer(const ServerConfig &config, const QString &dataDir)
{
    RequestLog log;
    const auto listen = parseListenAddress(config.listen);
    if (!listen.ok) {
        log.error(listen.error.message);
        return 2;
    }

    {
        // Creates or upgrades the database once, before the workers connect.
        auto store = SqlServerStore::openSqlite(dataDir);
        if (!store.ok) {
            log.error(store.error.message + QStringLiteral("：") + store.error.detail);
            return 1;
        }
        store.value->purgeExpiredSessions(QDateTime::currentMSecsSinceEpoch());
    }

    const auto words = WordEngine::builtIn();
    if (!words.ok) {
        log.error(words.error.message);
        return 1;
    }
    LoginThrottle throttle(config.backoff);
    ServerShared shared{config, &words.value, &throttle, &log};

    QTcpServer listener;
    if (!listener.listen(listen.value.address, listen.value.port)) {
        log.error(QStringLiteral("无法监听 %1：%2").arg(config.listen, listener.errorString()));
        return 1;
    }
    listener.pauseAccepting(); // the workers accept on copies of this socket
    const quint16 port = listener.serverPort();

    if (!installSignalHandlers()) {
        log.error(QStringLiteral("无法安装信号处理"));
        return 1;
    }

    std::vector<std::unique_ptr<Worker>> workers;
    QString failure;
    for (int i = 0; i < config.threads && failure.isEmpty(); ++i) {
        const int fd = ::dup(int(listener.socketDescriptor()));
        if (fd < 0) {
            failure = QStringLiteral("无法复制监听端口");
            break;
        }
        workers.push_back(std::make_unique<Worker>(shared, dataDir, fd));
        workers.back()->start();
        failure = workers.back()->waitUntilStarted();
    }

    int exitCode = 0;
    if (failure.isEmpty()) {
        const QByteArray line = "listening on " + listenUrl(listen.value, port).toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
        log.info(QStringLiteral("%1 个工作线程，词表 %2 个词，数据目录 %3")
                     .arg(workers.size()).arg(words.value.wordCount()).arg(dataDir));
        QCoreApplication::exec();
        log.info(QStringLiteral("正在停止服务器"));
    } else {
        log.error(failure);
        exitCode = 1;
    }

    for (auto &worker : workers) {
        worker->quit();
        worker->wait();
    }
    listener.close();
    if (exitCode == 0)
        log.info(QStringLiteral("服务器已停止"));
    return exitCode;
}

} // namespace bw::server
