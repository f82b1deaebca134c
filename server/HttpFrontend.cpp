/*
 * Adapts Qt's HTTP server to the endpoint code and shields each accepted socket from oversized
 * requests. GuardedTcpServer wraps every accepted descriptor in a QTcpSocket with a
 * ConnectionGuard child before queuing it. The guard peeks at arriving bytes ahead of the HTTP
 * server's reader and measures head and body size. On a head or body that is too large it writes
 * its own error reply, detaches the server's reader and drains what is still coming.
 * HttpFrontend::handleRequest converts each parsed request into HttpRequestData, calls the handler
 * synchronously, writes the reply, resets the guard for the next request and logs one line.
 */
#include "server/HttpFrontend.h"

#include "server/ApiHandler.h"
#include "server/RequestLog.h"

#include <QElapsedTimer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QMetaEnum>
#include <QTcpSocket>
#include <QTimer>

#include <unistd.h>

namespace bw::server {

namespace {

// Upper bound on draining after a refusal: the socket is closed after 15 s even if the client has
// not finished sending.
constexpr int kDrainTimeoutMs = 15000;

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Connect: return "CONNECT";
    case QHttpServerRequest::Method::Trace: return "TRACE";
    // Methods not listed reach the endpoint code as the method name UNKNOWN.
    default: return "UNKNOWN";
    }
}

} // namespace

HttpFrontend::HttpFrontend(ApiHandler *handler, RequestLog *log, QObject *parent)
    : QAbstractHttpServer(parent), m_handler(handler), m_log(log)
{
}

bool HttpFrontend::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QElapsedTimer timer;
    timer.start();

    HttpRequestData data;
    data.method = methodName(request.method());
    data.path = request.url().path();
    // Names are lower-cased to match HttpRequestData's lookup rule. QHash::insert replaces, so of
    // a repeated header name only the last value stays.
    const auto headers = request.headers();
    for (const auto &header : headers)
        data.headers.insert(header.first.toLower(), header.second);
    data.body = request.body();
    data.remoteAddress = request.remoteAddress().toString();

    // Blocks this thread until the handler returns. deliverLater is not set on this path.
    const HttpReply reply = m_handler->handle(data);

    QHttpServerResponse response(reply.contentType, reply.body,
                                 QHttpServerResponse::StatusCode(reply.status));
    for (const auto &header : reply.headers)
        response.addHeader(header.first, header.second);
    response.write(makeResponder(request, socket));
    // Only a guard that is a direct child of the socket, as GuardedTcpServer creates it, is found.
    // Resetting it after the write lets the guard treat the next bytes on a keep-alive connection
    // as a new head.
    if (auto *guard = socket->findChild<ConnectionGuard *>(QString(), Qt::FindDirectChildrenOnly))
        guard->requestDone();

    // The elapsed time covers conversion, the handler and the write, in milliseconds.
    m_log->request(QString::fromLatin1(data.method), data.path, reply.status, timer.elapsed(), reply.user);
    return true;
}

void HttpFrontend::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // handleRequest answers every request; this is only reached if a future
    // change makes it decline one.
    QHttpServerResponse response(QByteArrayLiteral("text/plain; charset=utf-8"),
                                 QByteArrayLiteral("not found"),
                                 QHttpServerResponse::StatusCode::NotFound);
    response.write(makeResponder(request, socket));
}

// The guard is parented to the socket, so it is destroyed together with it.
ConnectionGuard::ConnectionGuard(QTcpSocket *socket, QObject *httpServer, qint64 maxBodyBytes,
                                 RequestLog *log)
    : QObject(socket), m_socket(socket), m_httpServer(httpServer), m_maxBodyBytes(maxBodyBytes), m_log(log)
{
    // Connected before the HTTP server connects its own reader, so this runs
    // first on every arrival of data.
    connect(socket, &QIODevice::readyRead, this, &ConnectionGuard::inspect);
}

void ConnectionGuard::requestDone()
{
    // A refused connection stays refused; it only drains until it closes.
    if (m_state == State::Refused)
        return;
    m_state = State::Head;
    m_head.clear();
    m_received = 0;
    m_headBytes = 0;
}

void ConnectionGuard::inspect()
{
    if (m_state == State::Refused) {
        drain();
        return;
    }
    const qint64 available = m_socket->bytesAvailable();
    if (available <= 0)
        return;
    // m_received adds up what bytesAvailable reports at each readyRead; head and body sizes are
    // measured against this running count.
    m_received += available;
    if (m_state == State::Head) {
        // peek leaves the bytes in the socket, so the HTTP server still reads them. The cap of
        // kMaxHeaderBytes + 4 leaves room for a head at the limit plus its terminating CRLF CRLF.
        inspectHead(m_socket->peek(std::min<qint64>(available, kMaxHeaderBytes + 4)));
        if (m_state != State::Body)
            return;
    }
    // With a 1 MiB limit and a 200-byte head, the request is refused once more than 1,048,776
    // bytes have arrived. The -1 tells refuse that the remaining length is unknown.
    if (m_received - m_headBytes > m_maxBodyBytes)
        refuse(413, "Payload Too Large", QStringLiteral("提交的内容太大"), -1);
}

void ConnectionGuard::inspectHead(const QByteArray &bytes)
{
    m_head += bytes;
    const qsizetype end = m_head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_head.size() > kMaxHeaderBytes)
            refuse(431, "Request Header Fields Too Large", QStringLiteral("请求头太大"), -1);
        return;
    }
    // m_headBytes counts the head up to and including the blank line, so m_received minus it is
    // the body seen so far.
    m_headBytes = end + 4; // m_head starts where the request starts
    const qint64 bodyBytesSeen = m_received - m_headBytes;
    const QList<QByteArray> lines = m_head.left(end).split('\n');
    // A missing or unparsable Content-Length leaves 0, because toLongLong returns 0 on failure;
    // then only the running byte count can trigger a refusal.
    qint64 contentLength = 0;
    bool expectsContinue = false;
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (name == "content-length")
            contentLength = line.mid(colon + 1).trimmed().toLongLong();
        else if (name == "expect")
            expectsContinue = line.mid(colon + 1).trimmed().toLower() == "100-continue";
    }
    m_state = State::Body;
    // The refusal comes before any body byte is read. For example, Content-Length 5,000,000 with
    // 300 body bytes already seen passes 4,999,700 as still coming.
    if (contentLength > m_maxBodyBytes) {
        refuse(413, "Payload Too Large", QStringLiteral("提交的内容太大"),
               contentLength - bodyBytesSeen);
        return;
    }
    // Clients that wait for permission before sending a large body get it
    // at once instead of after their own timeout.
    if (expectsContinue && bodyBytesSeen == 0 && contentLength > 0)
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
}

void ConnectionGuard::refuse(int status, const QByteArray &reason, const QString &message,
                             qint64 bodyStillComing)
{
    // The first two space-separated words of the request line give the method and target for the
    // log line.
    const QList<QByteArray> requestLine = m_head.left(m_head.indexOf("\r\n")).split(' ');
    m_state = State::Refused;
    // Stops the HTTP server from parsing this request any further; the QPointer skips this step if
    // the server object is gone.
    if (m_httpServer)
        disconnect(m_socket, &QIODevice::readyRead, m_httpServer, nullptr);
    // Ends a read transaction left open on the socket, so that the reads in drain consume bytes
    // for good.
    if (m_socket->isTransactionStarted())
        m_socket->commitTransaction();

    const HttpReply reply = errorReply(status, message);
    // Connection: close tells the client that the socket ends after this reply.
    m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n"
                    + "Content-Type: " + reply.contentType + "\r\n"
                    + "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n"
                    + "Connection: close\r\n\r\n" + reply.body);
    m_log->request(QString::fromLatin1(requestLine.value(0)), QString::fromLatin1(requestLine.value(1)),
                   status, 0, {});

    // Read (and drop) what the client is still sending, so that it gets to
    // read the answer instead of a reset connection; then close.
    m_drainLeft = bodyStillComing < 0 ? m_maxBodyBytes : std::min(bodyStillComing, 4 * m_maxBodyBytes);
    // The drain quota set above is the announced remainder capped at four times the limit: with a
    // 1 MiB limit and 10 MiB still announced, at most 4 MiB are read. An unknown remainder gets
    // the limit itself. The timer uses the guard as its context, so it never fires after the guard
    // is destroyed.
    QTimer::singleShot(kDrainTimeoutMs, this, [this] { m_socket->disconnectFromHost(); });
    drain();
}

void ConnectionGuard::drain()
{
    // readAll discards the bytes, since the server's reader is disconnected. The socket closes as
    // soon as the quota is used up.
    m_drainLeft -= m_socket->readAll().size();
    if (m_drainLeft <= 0)
        m_socket->disconnectFromHost();
}

GuardedTcpServer::GuardedTcpServer(QObject *httpServer, qint64 maxBodyBytes, RequestLog *log)
    : m_httpServer(httpServer), m_maxBodyBytes(maxBodyBytes), m_log(log)
{
}

void GuardedTcpServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        // The descriptor is closed directly because the socket never took ownership of it.
        delete socket;
        ::close(int(socketDescriptor));
        return;
    }
    // Created before addPendingConnection, so the guard's readyRead connection comes before the
    // server's.
    new ConnectionGuard(socket, m_httpServer, m_maxBodyBytes, m_log);
    addPendingConnection(socket);
}

} // namespace bw::server
