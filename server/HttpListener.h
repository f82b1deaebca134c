#pragma once

#include "core/Result.h"

#include <QList>
#include <QObject>

class QHostAddress;
class QSocketNotifier;

namespace bw::server {

class HttpWorker;
class RequestLog;

// Accepts connections on the listening socket (on the thread that creates
// it) and gives each to the worker that has the fewest. Past maxConnections,
// and when the process runs out of descriptors, the connection that has
// waited longest for a request is closed to make room, so that idle or
// never-finished connections cannot lock out real requests.
class HttpListener final : public QObject {
    Q_OBJECT
public:
    HttpListener(int listeningSocket, QList<HttpWorker *> workers, int maxConnections, RequestLog *log);
    ~HttpListener() override;

    // Opens a non-blocking listening socket; gives the descriptor.
    static Result<int> listen(const QHostAddress &address, quint16 port);
    static quint16 localPort(int socket);
    // Raises the soft descriptor limit to the hard one; gives the new limit.
    static int raiseDescriptorLimit();

    // Stops accepting and closes the listening socket.
    void stop();

private:
    void acceptPending();
    bool makeRoom();
    void pauseAccepting();
    void dropOneWhenOutOfDescriptors();
    HttpWorker *leastBusy() const;
    int totalConnections() const;

    int m_socket;
    int m_spare = -1; // held back so that a connection can be accepted and closed when out of descriptors
    QList<HttpWorker *> m_workers;
    int m_maxConnections;
    RequestLog *m_log;
    QSocketNotifier *m_notifier = nullptr;
    qint64 m_lastShortageLogMs = -1000000;
};

} // namespace bw::server
