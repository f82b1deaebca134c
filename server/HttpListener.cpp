/*
 * Owns the raw listening socket, accepts connections as the socket becomes readable and hands each
 * to the worker with the fewest connections. Before each accept, the total across workers is
 * checked against maxConnections, and the workers are asked in order of load to shed one
 * connection. If none can, accepting pauses for 50 ms and new clients wait in the kernel backlog.
 * A spare descriptor on /dev/null is kept open so that, when accept fails for lack of descriptors,
 * one can be freed to accept and close the pending connection. Static helpers open the socket,
 * report its bound port and raise the descriptor limit.
 */
#include "server/HttpListener.h"

#include "server/HttpWorker.h"
#include "server/RequestLog.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bw::server {

namespace {

// The backlog passed to listen(); the kernel may cap it lower.
constexpr int kBacklog = 1024;
// Bounds the work done per notifier activation so that a burst of connections does not hold the
// thread; the notifier fires again while connections remain queued.
constexpr int kAcceptsPerEvent = 256;
constexpr int kFullPauseMs = 50;

int openSpare()
{
    // Returns -1 on failure, which the rest of the code treats as having no spare. O_CLOEXEC keeps
    // it out of child processes.
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

QString peerAddress(const sockaddr_storage &address)
{
    return QHostAddress(reinterpret_cast<const sockaddr *>(&address)).toString();
}

} // namespace

HttpListener::HttpListener(int listeningSocket, QList<HttpWorker *> workers, int maxConnections,
                           RequestLog *log)
    : m_socket(listeningSocket), m_spare(openSpare()), m_workers(std::move(workers)),
      m_maxConnections(maxConnections), m_log(log)
{
    m_notifier = new QSocketNotifier(m_socket, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &HttpListener::acceptPending);
}

HttpListener::~HttpListener()
{
    stop();
    if (m_spare >= 0)
        ::close(m_spare);
}

Result<int> HttpListener::listen(const QHostAddress &address, quint16 port)
{
    sockaddr_storage storage = {};
    socklen_t length = 0;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        // A non-numeric scope id converts to 0.
        in6->sin6_scope_id = address.scopeId().toUInt();
        length = sizeof(sockaddr_in6);
    } else {
        auto *in4 = reinterpret_cast<sockaddr_in *>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    }
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Result<int>::failure(AppError(ErrorKind::Network, QString::fromLocal8Bit(std::strerror(errno))));
    // SO_REUSEADDR lets a restarted server bind the port while old connections are still in
    // TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&storage), length) != 0 || ::listen(fd, kBacklog) != 0) {
        // errno is read before close(), which could overwrite it.
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return Result<int>::failure(AppError(ErrorKind::Network, error));
    }
    return Result<int>::success(fd);
}

quint16 HttpListener::localPort(int socket)
{
    sockaddr_storage storage = {};
    socklen_t length = sizeof storage;
    // 0 on failure, the same value an unbound socket reports.
    if (::getsockname(socket, reinterpret_cast<sockaddr *>(&storage), &length) != 0)
        return 0;
    if (storage.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in *>(&storage)->sin_port);
}

int HttpListener::raiseDescriptorLimit()
{
    rlimit limit = {};
    // If the limit cannot be read, the conventional default of 1024 is assumed.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    // setrlimit's result is not checked; reading the limit again yields whatever is actually in
    // force.
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    // Capped at 1 << 20 (1,048,576), so that a very large or infinite limit still fits in an int.
    return limit.rlim_cur > rlim_t(1 << 20) ? (1 << 20) : int(limit.rlim_cur);
}

void HttpListener::stop()
{
    if (m_socket < 0)
        return;
    // The notifier is deleted before the descriptor is closed, so it never watches a closed
    // descriptor. Setting m_socket to -1 makes stop() idempotent and ends the accept loop.
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_socket);
    m_socket = -1;
}

int HttpListener::totalConnections() const
{
    int total = 0;
    for (const HttpWorker *worker : m_workers)
        total += worker->connectionCount();
    return total;
}

HttpWorker *HttpListener::leastBusy() const
{
    // Requires at least one worker. On a tie, the earlier worker in the list wins.
    HttpWorker *best = m_workers.first();
    for (HttpWorker *worker : m_workers) {
        if (worker->connectionCount() < best->connectionCount())
            best = worker;
    }
    return best;
}

bool HttpListener::makeRoom()
{
    QList<HttpWorker *> byLoad = m_workers;
    // Busiest first, so a slot is freed where the load is highest; the search stops at the first
    // worker that sheds one.
    std::sort(byLoad.begin(), byLoad.end(), [](const HttpWorker *a, const HttpWorker *b) {
        return a->connectionCount() > b->connectionCount();
    });
    for (HttpWorker *worker : byLoad) {
        if (worker->shedOne())
            return true;
    }
    return false;
}

// Every connection is busy: new ones wait in the listen queue for a while.
void HttpListener::pauseAccepting()
{
    m_notifier->setEnabled(false);
    QTimer::singleShot(kFullPauseMs, this, [this] {
        // stop() may have deleted the notifier during the pause, hence the null check. The timer's
        // context object keeps it from firing after destruction.
        if (m_notifier)
            m_notifier->setEnabled(true);
    });
}

void HttpListener::acceptPending()
{
    for (int i = 0; i < kAcceptsPerEvent && m_socket >= 0; ++i) {
        // Checked before every accept, so each new connection past the cap costs one shed
        // connection elsewhere.
        if (totalConnections() >= m_maxConnections && !makeRoom()) {
            pauseAccepting();
            return;
        }
        sockaddr_storage peer = {};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(m_socket, reinterpret_cast<sockaddr *>(&peer), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Transient failures retry, and each retry still counts against the per-event limit.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Other errors, including EAGAIN when the queue is empty, end this round until the
            // next notification.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                dropOneWhenOutOfDescriptors();
            return;
        }
        // TCP_NODELAY keeps small replies from being held back by Nagle's algorithm.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // The worker takes over the descriptor and the peer's address text.
        leastBusy()->adopt(fd, peerAddress(peer));
    }
}

// Out of descriptors the pending connection would stay in the queue and wake
// this loop again at once. The spare descriptor lets it be accepted and
// closed; an idle connection is closed so that the next one finds room.
void HttpListener::dropOneWhenOutOfDescriptors()
{
    // Closing the spare frees exactly one descriptor for the accept below; the peer address is not
    // wanted because the connection is closed at once.
    if (m_spare >= 0) {
        ::close(m_spare);
        m_spare = -1;
    }
    const int fd = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    // If descriptors are still short, openSpare returns -1 and the next shortage goes without a
    // spare.
    m_spare = openSpare();
    makeRoom();
    const qint64 now = HttpWorker::nowMs();
    // Logs at most once every 10 s. The initial value of -1000000 lets the first shortage log at
    // once.
    if (now - m_lastShortageLogMs > 10000) {
        m_lastShortageLogMs = now;
        m_log->error(QStringLiteral("文件描述符不足，关闭空闲连接以接受新连接（当前 %1 个连接）")
                         .arg(totalConnections()));
    }
}

} // namespace bw::server
