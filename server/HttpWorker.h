#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <atomic>

namespace bw::server {

class BodyBudget;
class HttpConnection;
class RequestHandler;
class RequestLog;

struct ConnectionLimits {
    qint64 headerTimeoutMs = 10000; // from a connection's first byte of a head to its end
    qint64 bodyTimeoutMs = 15000;   // a body that makes no progress for this long
    qint64 idleTimeoutMs = 30000;   // a kept-alive connection without a new request
};

// The connections of one thread and that thread's endpoint code. Created and
// used on its own thread; the functions marked "any thread" post to it.
class HttpWorker final : public QObject {
    Q_OBJECT
public:
    HttpWorker(RequestHandler *handler, const ConnectionLimits &limits, BodyBudget *budget,
               RequestLog *log);
    ~HttpWorker() override;

    // Any thread.
    int connectionCount() const { return m_count.load(); }
    void adopt(int socket, const QString &remoteAddress);
    // Closes the connection that has waited longest for a request; blocks
    // until done (never call on this worker's thread). False when every
    // connection has a request in progress.
    bool shedOne();
    // Stops taking new requests; connections close once their request is done.
    void beginDrain();

    // For the connections, on this thread.
    RequestHandler &handler() { return *m_handler; }
    const ConnectionLimits &limits() const { return m_limits; }
    BodyBudget &budget() { return *m_budget; }
    RequestLog &log() { return *m_log; }
    bool isDraining() const { return m_draining; }
    void waitForBudget(HttpConnection *connection);
    void connectionClosed(HttpConnection *connection);

    static qint64 nowMs();
    // When any connection of any worker last answered a request.
    static qint64 lastReplyMs() { return s_lastReplyMs.load(std::memory_order_relaxed); }
    static void noteReply() { s_lastReplyMs.store(nowMs(), std::memory_order_relaxed); }
    // Scratch space for reading sockets, shared by the thread's connections.
    static constexpr qsizetype kReadBufferBytes = 64 * 1024;
    QByteArray &readBuffer() { return m_readBuffer; }

private:
    void tick();
    void resumeBudgetWaiters();

    RequestHandler *m_handler;
    ConnectionLimits m_limits;
    BodyBudget *m_budget;
    RequestLog *m_log;
    QTimer m_clock;
    QByteArray m_readBuffer;
    QSet<HttpConnection *> m_connections;
    QList<QPointer<HttpConnection>> m_budgetWaiters;
    std::atomic_bool m_hasBudgetWaiters = false;
    std::atomic_int m_count = 0;
    bool m_draining = false;
    int m_budgetListener = 0;
    static inline std::atomic<qint64> s_lastReplyMs = 0;
};

} // namespace bw::server
