/*
 * A local HTTP/1.1 server for tests that listens on the loopback address, parses requests out of a
 * per-socket buffer, records them and answers each from a route table keyed by method and path.
 * Each connection answers one request at a time: `busy` is set when a request is taken and cleared
 * once its reply is written, and then any bytes already buffered are parsed as the next request. A
 * reply can be fixed, a sequence, computed by a handler, delayed, held until releaseHeld(), raw
 * bytes, or a dropped connection. waitForRequests() spins the event loop so that a test can block
 * until enough requests have arrived.
 */
#include "HttpTestServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <optional>

namespace bw::test {

// Per-socket state, owned through m_connections and deleted when the socket disconnects or
// closeAllConnections() runs.
struct HttpTestServer::Connection {
    QByteArray buffer;
    bool busy = false;                 // a reply is pending on this connection
    std::optional<HttpReply> held;     // a reply waiting for releaseHeld()
};

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // Statuses outside the table still get a reason phrase, so the status line stays well formed.
    default: return "Status";
    }
}

// Header names compare case-insensitively, as HTTP requires.
bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Decodes a complete chunked body from the front of `data`; nullopt while
// more bytes are needed. `consumed` is the number of bytes the body took.
std::optional<QByteArray> decodeChunked(const QByteArray &data, qsizetype &consumed)
{
    QByteArray body;
    qsizetype pos = 0;
    for (;;) {
        // Each chunk is a hex size line, optionally followed by ';' extensions, then the data and
        // CRLF. For example, "5\r\nhello\r\n0\r\n\r\n" yields "hello" with `consumed` = 15.
        const qsizetype lineEnd = data.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return std::nullopt;
        QByteArray sizeText = data.mid(pos, lineEnd - pos);
        if (const qsizetype semicolon = sizeText.indexOf(';'); semicolon >= 0)
            sizeText.truncate(semicolon);
        bool ok = false;
        const qsizetype size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok) {
            // Not a chunk header: take what came as the body.
            consumed = data.size();
            return body;
        }
        pos = lineEnd + 2;
        if (size == 0) {
            // Skip trailers up to the empty line.
            const qsizetype end = data.indexOf("\r\n", pos);
            if (end < 0)
                return std::nullopt;
            consumed = end + 2;
            return body;
        }
        // The chunk data and its trailing CRLF must both have arrived.
        if (data.size() < pos + size + 2)
            return std::nullopt;
        body.append(data.constData() + pos, size);
        pos += size + 2;
    }
}

} // namespace

HttpReply HttpReply::json(const QByteArray &body, int status)
{
    HttpReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    reply.body = body;
    return reply;
}

HttpReply HttpReply::text(const QByteArray &body, int status, const QByteArray &contentType)
{
    HttpReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", contentType}};
    reply.body = body;
    return reply;
}

HttpReply HttpReply::held(const QByteArray &body, int status)
{
    // A held reply is a JSON reply that waits on its connection until releaseHeld().
    HttpReply reply = json(body, status);
    reply.hold = true;
    return reply;
}

// The first header with a matching name wins; an absent header gives an empty array.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (sameName(entry.first, name))
            return true;
    }
    return false;
}

HttpTestServer::HttpTestServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    // Registered so that RecordedRequest can travel through queued signal connections and signal
    // spies.
    qRegisterMetaType<RecordedRequest>();
    // Requests that match no route get a bare 404 until setFallback() replaces it.
    m_fallback.status = 404;
    connect(m_server, &QTcpServer::newConnection, this, &HttpTestServer::onNewConnection);
}

HttpTestServer::~HttpTestServer()
{
    closeAllConnections();
}

bool HttpTestServer::listen(quint16 port)
{
    // Binds only to the loopback address; port 0 lets the system pick a free port, which port()
    // then reports.
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 HttpTestServer::port() const
{
    return m_server->serverPort();
}

QString HttpTestServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(port());
}

QByteArray HttpTestServer::routeKey(const QByteArray &method, const QByteArray &path)
{
    // The method is upper-cased, so "get" and "GET" reach the same route; a key looks like "GET
    // /path".
    return method.toUpper() + ' ' + path;
}

void HttpTestServer::setRoute(const QByteArray &method, const QByteArray &path,
                              const HttpReply &reply)
{
    // A one-element sequence: the index is clamped in replyFor(), so the reply repeats for every
    // request.
    setSequence(method, path, {reply});
}

void HttpTestServer::setHandler(const QByteArray &method, const QByteArray &path, Handler handler)
{
    Route route;
    route.handler = std::move(handler);
    // insert() replaces any earlier route for the same key, including its sequence position.
    m_routes.insert(routeKey(method, path), route);
}

void HttpTestServer::setSequence(const QByteArray &method, const QByteArray &path,
                                 QList<HttpReply> replies)
{
    Route route;
    route.sequence = std::move(replies);
    m_routes.insert(routeKey(method, path), route);
}

void HttpTestServer::removeRoute(const QByteArray &method, const QByteArray &path)
{
    m_routes.remove(routeKey(method, path));
}

void HttpTestServer::setFallback(const HttpReply &reply)
{
    m_fallback = reply;
}

RecordedRequest HttpTestServer::lastRequest() const
{
    return m_requests.isEmpty() ? RecordedRequest() : m_requests.last();
}

int HttpTestServer::requestCount(const QByteArray &path) const
{
    int count = 0;
    for (const RecordedRequest &request : m_requests)
        count += request.path == path ? 1 : 0;
    return count;
}

bool HttpTestServer::waitForRequests(int count, int timeoutMs)
{
    // Runs the event loop in 20 ms slices until enough requests arrive or time runs out; posted
    // deferred deletes are flushed so that sockets closed with deleteLater() are really freed
    // meanwhile.
    QDeadlineTimer deadline(timeoutMs);
    while (requestCount() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return requestCount() >= count;
}

int HttpTestServer::heldCount() const
{
    int count = 0;
    for (const Connection *connection : m_connections)
        count += connection->held ? 1 : 0;
    return count;
}

void HttpTestServer::releaseHeld()
{
    // Iterates over a copy of the keys and looks each connection up again, because sending a reply
    // can re-enter processBuffer and its signal receivers may close connections.
    const QList<QTcpSocket *> sockets = m_connections.keys();
    for (QTcpSocket *socket : sockets) {
        Connection *connection = m_connections.value(socket);
        if (!connection || !connection->held)
            continue;
        HttpReply reply = *connection->held;
        connection->held.reset();
        // The hold is cleared so that scheduleReply sends the reply instead of holding it again;
        // any delay still applies.
        reply.hold = false;
        scheduleReply(socket, reply);
    }
}

void HttpTestServer::closeAllConnections()
{
    const QList<QTcpSocket *> sockets = m_connections.keys();
    for (QTcpSocket *socket : sockets) {
        // Disconnecting first stops the socket's disconnected handler from running and deleting
        // the Connection a second time.
        socket->disconnect(this);
        delete m_connections.take(socket);
        socket->abort();
        socket->deleteLater();
    }
}

void HttpTestServer::onNewConnection()
{
    // Drains every pending connection, since one signal can stand for several.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, new Connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            delete m_connections.take(socket);
            socket->disconnect(this);
            socket->deleteLater();
        });
    }
}

void HttpTestServer::onReadyRead(QTcpSocket *socket)
{
    Connection *connection = m_connections.value(socket);
    if (!connection)
        return;
    connection->buffer.append(socket->readAll());
    processBuffer(socket);
}

void HttpTestServer::processBuffer(QTcpSocket *socket)
{
    Connection *connection = m_connections.value(socket);
    // While a reply is outstanding, new bytes only accumulate; sendReply calls this again once the
    // connection is free.
    if (!connection || connection->busy)
        return;
    QByteArray &buffer = connection->buffer;
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    // Lines are split on LF and trimmed, which strips the CR of each CRLF.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    RecordedRequest request;
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    // The path is the target up to any query, so "/a?b=1" is recorded with path "/a"; routes match
    // on the path.
    request.path = request.target.left(request.target.indexOf('?') < 0
                                           ? request.target.size()
                                           : request.target.indexOf('?'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a name before the colon are skipped.
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    const qsizetype bodyStart = headerEnd + 4;
    qsizetype consumed = bodyStart;
    if (sameName(request.header("Transfer-Encoding"), "chunked")) {
        qsizetype bodyBytes = 0;
        const std::optional<QByteArray> body = decodeChunked(buffer.mid(bodyStart), bodyBytes);
        if (!body)
            return;
        request.body = *body;
        consumed = bodyStart + bodyBytes;
    } else {
        // A missing Content-Length reads as 0, so such a request has an empty body.
        const qsizetype length = request.header("Content-Length").toLongLong();
        // The full body has not arrived yet; the buffer is kept for the next readyRead.
        if (buffer.size() < bodyStart + length)
            return;
        request.body = buffer.mid(bodyStart, length);
        consumed = bodyStart + length;
    }
    // Only this request's bytes are dropped; a pipelined request left behind is parsed after the
    // reply.
    buffer.remove(0, consumed);

    // Marked busy before the signal, so that re-entrant reads during its receivers cannot start a
    // second request on this socket.
    connection->busy = true;
    m_requests.append(request);
    emit requestReceived(request);
    // The signal's receivers may have closed the connection.
    if (!m_connections.contains(socket))
        return;
    scheduleReply(socket, replyFor(request));
}

HttpReply HttpTestServer::replyFor(const RecordedRequest &request)
{
    // An exact method match takes precedence over a "*" route for the same path, which answers any
    // method.
    auto route = m_routes.find(routeKey(request.method, request.path));
    if (route == m_routes.end())
        route = m_routes.find(routeKey("*", request.path));
    if (route == m_routes.end())
        return m_fallback;
    if (route->handler)
        return route->handler(request);
    if (route->sequence.isEmpty())
        return m_fallback;
    // Past the end the last reply repeats: with two replies the requests get 0, 1, 1, 1, and so
    // on. The iterator writes `next` back into the stored route.
    const int index = std::min(route->next, int(route->sequence.size()) - 1);
    route->next = index + 1;
    return route->sequence.at(index);
}

void HttpTestServer::scheduleReply(QTcpSocket *socket, const HttpReply &reply)
{
    Connection *connection = m_connections.value(socket);
    if (!connection)
        return;
    // A held reply leaves the connection busy, so later requests on it wait in the buffer until
    // releaseHeld().
    if (reply.hold) {
        connection->held = reply;
        return;
    }
    if (reply.delayMs > 0) {
        // The timer must not touch a socket deleted during the delay, so both the QPointer and the
        // map entry are checked before sending.
        QPointer<QTcpSocket> guard(socket);
        HttpReply later = reply;
        later.delayMs = 0;
        QTimer::singleShot(reply.delayMs, this, [this, guard, later] {
            if (guard && m_connections.contains(guard.data()))
                sendReply(guard.data(), later);
        });
        return;
    }
    sendReply(socket, reply);
}

void HttpTestServer::sendReply(QTcpSocket *socket, const HttpReply &reply)
{
    Connection *connection = m_connections.value(socket);
    if (!connection)
        return;
    // The connection closes without any response bytes being written.
    if (reply.dropConnection) {
        socket->disconnectFromHost();
        return;
    }
    // Raw bytes are written verbatim, with no status line or added headers, and the connection is
    // then closed.
    if (!reply.raw.isEmpty()) {
        socket->write(reply.raw);
        socket->disconnectFromHost();
        return;
    }

    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
        + reasonPhrase(reply.status) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    // Content-Length is always added from the body size, after any headers of the reply.
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Connection: keep-alive\r\n\r\n";
    socket->write(head);
    socket->write(reply.body);

    // Frees the connection, then parses any request that arrived while this one was pending.
    connection->busy = false;
    if (!connection->buffer.isEmpty())
        processBuffer(socket);
}

} // namespace bw::test
