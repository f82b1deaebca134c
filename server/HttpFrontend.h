#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QPointer>
#include <QTcpServer>

class QTcpSocket;

namespace bw::server {

class ApiHandler;
class RequestLog;

// One worker's HTTP server: hands every complete request to the endpoint
// code, writes the reply and logs one line for it.
class HttpFrontend final : public QAbstractHttpServer {
    Q_OBJECT
public:
    HttpFrontend(ApiHandler *handler, RequestLog *log, QObject *parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    ApiHandler *m_handler;
    RequestLog *m_log;
};

// Watches the bytes of one connection before the HTTP server reads them, so
// that a request whose body exceeds the limit is refused with 413 as soon as
// its headers announce it (or as soon as that many bytes arrived), instead of
// being read into memory whole.
class ConnectionGuard final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxHeaderBytes = 64 * 1024;

    ConnectionGuard(QTcpSocket *socket, QObject *httpServer, qint64 maxBodyBytes, RequestLog *log);

    // The reply to the current request was written; the next bytes start a
    // new request.
    void requestDone();

private:
    void inspect();
    void inspectHead(const QByteArray &bytes);
    void refuse(int status, const QByteArray &reason, const QString &message, qint64 bodyStillComing);
    void drain();

    enum class State { Head, Body, Refused };

    QTcpSocket *m_socket;
    QPointer<QObject> m_httpServer;
    qint64 m_maxBodyBytes;
    RequestLog *m_log;
    State m_state = State::Head;
    QByteArray m_head;
    qint64 m_received = 0;
    qint64 m_headBytes = 0;
    qint64 m_drainLeft = 0;
};

// A listening socket shared with the other workers; every connection it
// accepts gets a ConnectionGuard before the HTTP server sees it.
class GuardedTcpServer final : public QTcpServer {
    Q_OBJECT
public:
    GuardedTcpServer(QObject *httpServer, qint64 maxBodyBytes, RequestLog *log);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    QObject *m_httpServer;
    qint64 m_maxBodyBytes;
    RequestLog *m_log;
};

} // namespace bw::server
