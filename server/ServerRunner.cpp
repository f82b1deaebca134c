/*
 * Starts the server and keeps it serving until SIGINT or SIGTERM. runServer parses the listen
 * address and opens the store once, to purge old sessions and fetch the registration-form secret.
 * It then loads the word engine, binds the socket and installs signal handling. Next it builds the
 * shared writer, pools, cache, budget, recognition, broker and rate limiter, and gathers pointers
 * to them in one ServerShared that every WorkerThread copies. Worker threads start one at a time,
 * and the listener is made only once all are ready. On quit the listener stops, the workers drain,
 * the threads are joined, and only then are the pools and the writer finished.
 */
#include "server/ServerRunner.h"

#include "server/ApiHandler.h"
#include "server/BodyBudget.h"
#include "server/BookReplyCache.h"
#include "server/HttpListener.h"
#include "server/HttpWorker.h"
#include "server/LoginThrottle.h"
#include "server/OfflineLessonReader.h"
#include "server/RateLimiter.h"
#include "server/RecognitionPool.h"
#include "server/RequestLog.h"
#include "server/ServiceManagerNotice.h"
#include "server/SqlServerStore.h"
#include "server/StoreWriter.h"
#include "server/TesseractPageReader.h"
#include "server/UpstreamBroker.h"
#include "server/WordEngine.h"
#include "server/WorkPool.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QSemaphore>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <malloc.h>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace bw::server {

namespace {

// How long a stopping server waits for the requests in progress.
constexpr int kDrainTimeoutMs = 15000;
// Logins waiting for a hashing thread beyond these get "busy".
constexpr int kMaxWaitingLogins = 64;
// The longest a single page may be read before its reading stops.
constexpr int kPageTimeoutMs = 60000;
// Saves waiting to be checked and packed beyond this get "busy"; their
// bodies are bounded by the body budget anyway.
constexpr int kMaxWaitingSaves = 256;
// Writes committed together at most, on SQLite.
constexpr size_t kSqliteBatch = 64;

// The socket pair that carries a signal out of its handler: the handler writes to index 1, and the
// event loop watches index 0.
int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    // The handler only calls write(), which is async-signal-safe. Its result is ignored: one byte
    // is enough to wake the loop, and nothing more can be done inside a handler.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// Turns SIGINT and SIGTERM into a quit of the event loop.
bool installSignalHandlers()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return false;
    // SIGPIPE is ignored below, so writing to a client that has closed its connection gives an
    // error instead of ending the process.
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupts instead of making them fail with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [notifier] {
        char byte;
        [[maybe_unused]] const ssize_t read = ::read(g_signalPipe[0], &byte, 1);
        // Disabling the notifier after the first byte keeps a second signal from calling quit
        // again while the loop is already stopping.
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    return true;
}

// Turns the SqlServerStore result into the interface type. It is used for the startup check, once
// per worker thread, and as StoreWriter's factory.
Result<std::unique_ptr<IServerStore>> openStore(const DatabaseConfig &database, const QString &dataDir)
{
    auto opened = SqlServerStore::open(database, dataDir);
    if (!opened.ok)
        return Result<std::unique_ptr<IServerStore>>::failure(opened.error);
    return Result<std::unique_ptr<IServerStore>>::success(std::move(opened.value));
}

// One thread serving connections: its own store connection for reading,
// its endpoint code and its HTTP worker.
class WorkerThread final : public QThread {
public:
    WorkerThread(const ServerShared &shared, const QString &dataDir, const ConnectionLimits &limits,
                 BodyBudget *budget)
        : m_shared(shared), m_dataDir(dataDir), m_limits(limits), m_budget(budget)
    {
    }

    // Blocks until the worker is ready or has given up; the problem, or empty.
    QString waitUntilStarted()
    {
        // run() releases the semaphore exactly once on either path, so this returns whether the
        // store opened or not.
        m_started.acquire();
        return m_failure;
    }
    HttpWorker *worker() const { return m_worker; }

protected:
    void run() override
    {
        auto store = openStore(m_shared.config.database, m_dataDir);
        if (!store.ok) {
            m_failure = store.error.message + QStringLiteral("：") + store.error.detail;
            m_started.release();
            return;
        }
        // The handler and the HTTP worker live on run()'s stack. The pointer handed out through
        // worker() is valid only from the release until exec() returns.
        ApiHandler handler(m_shared, std::move(store.value));
        HttpWorker worker(&handler, m_limits, m_budget, m_shared.log);
        m_worker = &worker;
        m_started.release();
        // Runs this thread's event loop until runServer calls quit() on it.
        exec();
        m_worker = nullptr;
    }

private:
    ServerShared m_shared;
    QString m_dataDir;
    ConnectionLimits m_limits;
    BodyBudget *m_budget;
    HttpWorker *m_worker = nullptr;
    QSemaphore m_started;
    QString m_failure;
};

// Gives null when recognition is switched off. Each page reader the pool creates uses the
// configured tessdata folder and stops a page after kPageTimeoutMs.
std::unique_ptr<RecognitionPool> startRecognition(const OcrSettings &settings)
{
    if (!settings.enabled)
        return nullptr;
    return std::make_unique<RecognitionPool>(
        settings, [tessdata = settings.tessdata]() -> Result<std::unique_ptr<IPageReader>> {
            auto reader = TesseractPageReader::create(tessdata, kPageTimeoutMs);
            if (!reader.ok)
                return Result<std::unique_ptr<IPageReader>>::failure(reader.error);
            return Result<std::unique_ptr<IPageReader>>::success(std::move(reader.value));
        });
}

// Names only: the keys themselves never reach the log.
void reportMissingKeys(const QList<ServiceConfig> &services, RequestLog &log)
{
    for (const ServiceConfig &service : services) {
        // A service with an empty apiKeyEnv needs no key and is skipped. A variable that is set
        // but holds only whitespace counts as missing.
        if (!service.apiKeyEnv.isEmpty() && qEnvironmentVariable(service.apiKeyEnv.toLocal8Bit()).trimmed().isEmpty()) {
            log.error(QStringLiteral("AI 服务“%1”的密钥环境变量 %2 未设置，这个服务将无法使用")
                          .arg(service.name, service.apiKeyEnv));
        }
    }
}

int defaultThreads(int configured, int fallback)
{
    // Example: with no setting on a one-core machine, loginThreads passes cores / 2 = 0 as the
    // fallback, which gives 1. A positive setting is used as it stands.
    return configured > 0 ? configured : std::max(1, fallback);
}

// Memory freed after a burst of large requests stays with the allocator;
// once the server has been quiet for a moment it goes back to the system.
class IdleTrimmer final : public QObject {
public:
    IdleTrimmer()
    {
        connect(&m_timer, &QTimer::timeout, this, &IdleTrimmer::check);
        m_timer.start(kIdleCheckMs);
    }

private:
    void check()
    {
        const qint64 last = HttpWorker::lastReplyMs();
        // Trims at most once per quiet spell, because m_trimmedAfter remembers which last reply
        // was already trimmed after. Example: the last reply is at 5000 ms and a check runs at
        // 6200 ms; 1200 > 1000, so it trims and stores 5000. Later checks still see 5000 and do
        // nothing until a new reply comes.
        if (last != m_trimmedAfter && HttpWorker::nowMs() - last > kIdleCheckMs) {
            m_trimmedAfter = last;
            ::malloc_trim(0);
        }
    }

    static constexpr int kIdleCheckMs = 1000;
    QTimer m_timer;
    qint64 m_trimmedAfter = -1;
};

void waitForDrain(const std::vector<std::unique_ptr<WorkerThread>> &workers)
{
    QDeadlineTimer deadline(kDrainTimeoutMs);
    // Polls every 20 ms, summing the open connections of all workers. It returns as soon as the
    // sum is zero, and otherwise after kDrainTimeoutMs whatever is still open. It is only called
    // when every thread started, so worker() is not null here.
    while (!deadline.hasExpired()) {
        int open = 0;
        for (const auto &thread : workers)
            open += thread->worker()->connectionCount();
        if (open == 0)
            return;
        QThread::msleep(20);
    }
}

} // namespace

int runServer(const ServerConfig &config, const QString &dataDir)
{
    RequestLog log;
    const auto listen = parseListenAddress(config.listen);
    if (!listen.ok) {
        log.error(listen.error.message);
        // A bad listen address exits with 2; other startup failures exit with 1.
        return 2;
    }

    // Declared outside the block so the startup store is closed at the block's end, before any
    // worker opens its own, while the secret is kept.
    QByteArray formSecret;
    {
        // Creates or upgrades the database once, before the workers connect.
        auto store = openStore(config.database, dataDir);
        if (!store.ok) {
            log.error(store.error.message + QStringLiteral("：") + store.error.detail);
            return 1;
        }
        store.value->purgeExpiredSessions(QDateTime::currentMSecsSinceEpoch());
        // Every server on the same database gets this secret, so a form token signed by one server
        // checks out on another.
        const auto secret = store.value->serverSecret(QStringLiteral("registration form"));
        if (!secret.ok) {
            log.error(secret.error.message + QStringLiteral("：") + secret.error.detail);
            return 1;
        }
        formSecret = secret.value;
    }

    const auto words = WordEngine::builtIn();
    if (!words.ok) {
        log.error(words.error.message);
        return 1;
    }

    const int cores = QThread::idealThreadCount();
    const int descriptors = HttpListener::raiseDescriptorLimit();
    // Room for the database files, the log and the spare descriptor.
    const int connectionRoom = std::max(16, descriptors - 64);
    const int maxConnections =
        config.maxConnections > 0 ? std::min(config.maxConnections, connectionRoom) : connectionRoom;

    const auto socket = HttpListener::listen(listen.value.address, listen.value.port);
    if (!socket.ok) {
        log.error(QStringLiteral("无法监听 %1：%2").arg(config.listen, socket.error.message));
        return 1;
    }
    // Read from the bound socket so the printed URL shows the port actually in use, for instance
    // when port 0 lets the system choose one.
    const quint16 port = HttpListener::localPort(socket.value);

    if (!installSignalHandlers()) {
        log.error(QStringLiteral("无法安装信号处理"));
        ::close(socket.value);
        return 1;
    }

    const bool sqlite = !config.database.isPostgres();
    StoreWriter writer([database = config.database, dataDir] { return openStore(database, dataDir); },
                       sqlite ? 1 : std::max(2, cores), sqlite ? kSqliteBatch : 1);
    if (const QString failure = writer.startWriting(); !failure.isEmpty()) {
        log.error(failure);
        ::close(socket.value);
        return 1;
    }
    LoginThrottle throttle(config.backoff);
    WorkPool hashing(QStringLiteral("password hashing"), defaultThreads(config.loginThreads, cores / 2),
                     kMaxWaitingLogins);
    WorkPool lists(QStringLiteral("book lists"), cores, kMaxWaitingSaves);
    BookReplyCache replies(config.replyCacheBytes);
    BodyBudget budget(config.maxBufferedBytes);
    // Null when recognition is off; the lesson reader is then null as well, which is how
    // ServerShared says offline recognition is unavailable.
    const std::unique_ptr<RecognitionPool> recognition = startRecognition(config.ocr);
    const std::unique_ptr<OfflineLessonReader> lessonReader =
        recognition ? std::make_unique<OfflineLessonReader>(*recognition) : nullptr;
    UpstreamBroker broker(log);
    reportMissingKeys(config.services, log);
    // The window is given in seconds in the configuration and in milliseconds here.
    RateLimiter registrations(config.registrationAttempts, config.registrationWindowSeconds * 1000);
    // Every pointer in shared points to an object on runServer's stack. These outlive the worker
    // threads because the threads are joined before the function returns.
    ServerShared shared;
    shared.config = config;
    shared.words = &words.value;
    shared.throttle = &throttle;
    shared.log = &log;
    shared.writer = &writer;
    shared.hashing = &hashing;
    shared.lessonReader = lessonReader.get();
    shared.broker = &broker;
    shared.lists = &lists;
    shared.replies = &replies;
    shared.registrations = &registrations;
    shared.formSecret = formSecret;
    const ConnectionLimits limits{config.headerTimeoutMs, config.bodyTimeoutMs, config.idleTimeoutMs};

    std::vector<std::unique_ptr<WorkerThread>> threads;
    QList<HttpWorker *> workers;
    QString failure;
    // Threads are started one after another, and the loop stops at the first failure. Threads
    // already started keep running until the joining loop below, and only ready workers go into
    // workers.
    for (int i = 0; i < defaultThreads(config.threads, cores) && failure.isEmpty(); ++i) {
        threads.push_back(std::make_unique<WorkerThread>(shared, dataDir, limits, &budget));
        threads.back()->start();
        failure = threads.back()->waitUntilStarted();
        if (failure.isEmpty())
            workers.append(threads.back()->worker());
    }

    int exitCode = 0;
    if (failure.isEmpty()) {
        // The listener is made only after every worker is ready, so no connection is handed to a
        // thread still starting.
        HttpListener listener(socket.value, workers, maxConnections, &log);
        IdleTrimmer trimmer;
        const QByteArray line = "listening on " + listenUrl(listen.value, port).toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
        // Tells the service manager that the server is ready, with the same line as its status.
        notifyServiceManager("READY=1\nSTATUS=" + line.trimmed());
        log.info(QStringLiteral("%1 个工作线程，%2 个密码校验线程，最多 %3 个连接，词表 %4 个词，数据目录 %5")
                     .arg(workers.size()).arg(hashing.threads()).arg(maxConnections)
                     .arg(words.value.wordCount())
                     .arg(config.database.isPostgres()
                              ? QStringLiteral("PostgreSQL %1@%2:%3/%4")
                                    .arg(config.database.user, config.database.host)
                                    .arg(config.database.port)
                                    .arg(config.database.name)
                              : dataDir));
        if (recognition) {
            log.info(QStringLiteral("本地识别：同时最多读 %1 组图片，另有 %2 组可排队等候 %3 秒")
                         .arg(config.ocr.maxRunning).arg(config.ocr.maxWaiting).arg(config.ocr.waitSeconds));
        }
        // Blocks until the signal notifier calls quit.
        QCoreApplication::exec();
        notifyServiceManager("STOPPING=1");
        log.info(QStringLiteral("正在停止服务器：不再接受新连接，等待进行中的请求完成"));
        // Stop accepting, let every request in progress finish and its reply
        // go out (saves included), then stop.
        listener.stop();
        for (HttpWorker *worker : workers)
            worker->beginDrain();
        waitForDrain(threads);
    } else {
        ::close(socket.value);
        log.error(failure);
        exitCode = 1;
    }

    // Runs on both paths. A thread whose store failed has already left run(), so quit and wait
    // return at once for it.
    for (auto &thread : threads) {
        thread->quit();
        thread->wait();
    }
    // The pools and the writer are finished only after every worker thread has stopped, so no
    // thread can hand them new work.
    hashing.finish();
    lists.finish();
    writer.stopWriting();
    // Only a run that got as far as serving logs that it stopped.
    if (exitCode == 0)
        log.info(QStringLiteral("服务器已停止"));
    return exitCode;
}

} // namespace bw::server
