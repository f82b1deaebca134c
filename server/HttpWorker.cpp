/*
 * Owns the connections of one event-loop thread. adopt, callable from any thread, posts a queued
 * call that wraps the socket in an HttpConnection held in m_connections until connectionClosed
 * removes it and schedules its deletion. m_count goes up before that post and down on removal or
 * on a refused socket, so connectionCount already includes sockets still waiting in the queue. A
 * 200 ms timer drives each connection's timeout checks. A listener on the shared BodyBudget wakes
 * connections parked by waitForBudget, again through a queued call back onto this thread.
 */
#include "server/HttpWorker.h"

#include "server/BodyBudget.h"
#include "server/HttpConnection.h"

#include <QElapsedTimer>

#include <unistd.h>

namespace bw::server {

namespace {

// Timeouts are only looked at on each tick, so a limit can be passed by up to about this much
// before it is noticed.
constexpr int kClockIntervalMs = 200;

} // namespace

HttpWorker::HttpWorker(RequestHandler *handler, const ConnectionLimits &limits, BodyBudget *budget,
                       RequestLog *log)
    : m_handler(handler), m_limits(limits), m_budget(budget), m_log(log),
      m_readBuffer(kReadBufferBytes, Qt::Uninitialized)
{
    m_clock.setInterval(kClockIntervalMs);
    connect(&m_clock, &QTimer::timeout, this, &HttpWorker::tick);
    m_clock.start();
    // The listener reads only the atomic flag and posts the resume as a queued call, so
    // m_budgetWaiters is touched only on the worker's thread.
    m_budgetListener = m_budget->addListener([this] {
        if (m_hasBudgetWaiters.load())
            QMetaObject::invokeMethod(this, &HttpWorker::resumeBudgetWaiters, Qt::QueuedConnection);
    });
}

HttpWorker::~HttpWorker()
{
    m_budget->removeListener(m_budgetListener);
    // The set is copied and cleared before deleting, so a connectionClosed call made during
    // deletion finds nothing to remove and schedules no second deletion.
    const QSet<HttpConnection *> connections = m_connections;
    m_connections.clear();
    qDeleteAll(connections);
}

qint64 HttpWorker::nowMs()
{
    // One monotonic timer for the process, started on first use. Every worker's times and
    // s_lastReplyMs are counted from that same start.
    static const QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

void HttpWorker::adopt(int socket, const QString &remoteAddress)
{
    m_count.fetch_add(1);
    QMetaObject::invokeMethod(this, [this, socket, remoteAddress] {
        // A socket that arrives after draining began is closed at once and taken off the count
        // again.
        if (m_draining) {
            ::close(socket);
            m_count.fetch_sub(1);
            return;
        }
        auto *connection = new HttpConnection(socket, remoteAddress, this);
        m_connections.insert(connection);
        connection->start();
    }, Qt::QueuedConnection);
}

bool HttpWorker::shedOne()
{
    bool shed = false;
    // Runs on the worker's thread while the caller blocks, which is why the lambda may write to
    // the caller's local shed. It is also why a call from the worker's own thread would never
    // return.
    QMetaObject::invokeMethod(this, [this, &shed] {
        HttpConnection *oldest = nullptr;
        // Only connections between requests are candidates; the smallest waitingSinceMs is the one
        // that has waited longest, and on a tie the first one found is kept.
        for (HttpConnection *connection : std::as_const(m_connections)) {
            if (connection->isBetweenRequests()
                && (!oldest || connection->waitingSinceMs() < oldest->waitingSinceMs())) {
                oldest = connection;
            }
        }
        if (oldest) {
            oldest->closeNow();
            shed = true;
        }
    }, Qt::BlockingQueuedConnection);
    return shed;
}

void HttpWorker::beginDrain()
{
    QMetaObject::invokeMethod(this, [this] {
        m_draining = true;
        // Iterates a copy so that changes a connection makes to m_connections during its
        // beginDrain cannot disturb the loop.
        const QSet<HttpConnection *> connections = m_connections;
        for (HttpConnection *connection : connections)
            connection->beginDrain();
    }, Qt::QueuedConnection);
}

void HttpWorker::waitForBudget(HttpConnection *connection)
{
    m_budgetWaiters.append(connection);
    m_hasBudgetWaiters.store(true);
}

void HttpWorker::resumeBudgetWaiters()
{
    // The list is taken out and the flag cleared before resuming, so a connection still short of
    // budget re-lists itself into a fresh list and sets the flag again.
    const QList<QPointer<HttpConnection>> waiters = m_budgetWaiters;
    m_budgetWaiters.clear();
    m_hasBudgetWaiters.store(false);
    for (const QPointer<HttpConnection> &connection : waiters) {
        // A null pointer means the connection was deleted while it waited.
        if (connection)
            connection->resumeAfterBudget(); // waits again (re-listed) when still short
    }
}

void HttpWorker::connectionClosed(HttpConnection *connection)
{
    // remove returning false keeps a second close of the same connection from lowering m_count
    // twice.
    if (m_connections.remove(connection)) {
        m_count.fetch_sub(1);
        connection->deleteLater();
    }
}

void HttpWorker::tick()
{
    const qint64 now = nowMs();
    // The copy and the contains check keep a connection that left m_connections earlier in this
    // pass from being checked again.
    const QSet<HttpConnection *> connections = m_connections;
    for (HttpConnection *connection : connections) {
        if (m_connections.contains(connection))
            connection->checkTimeouts(now);
    }
}

} // namespace bw::server
