/*
 * Serves one non-blocking client socket on an HttpWorker thread as a state machine: Head, then
 * optionally Budget, then Body, Handling, Writing, and back to Head, or else Lingering and Closed.
 * Socket notifiers drive onReadable and onWritable, and received bytes collect in m_input, with
 * m_inputPos as the read cursor. A parsed and admitted head reserves its body size from the
 * worker's shared BodyBudget, and dispatch hands the finished request to the handler. A reply may
 * come back later from any thread through the shared ReplyTarget, matched by serial. The worker
 * calls checkTimeouts to enforce per-state limits, and start must run before any event arrives.
 */
#include "server/HttpConnection.h"

#include "server/BodyBudget.h"
#include "server/HttpWorker.h"
#include "server/RequestHandler.h"
#include "server/RequestLog.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace bw::server {

namespace {

// Read from the socket per readiness event, so that one fast sender does not
// starve the other connections of the thread.
constexpr qsizetype kReadPerEvent = 512 * 1024;
// Chunked bodies reserve their budget in steps of this size.
constexpr qint64 kChunkedReserveStep = 256 * 1024;
// How long a refused or closing connection is given to finish sending.
constexpr qint64 kLingerStallMs = 3000;
// How long a body may wait for room in the shared body budget.
constexpr qint64 kBudgetWaitMs = 30000;

// Unknown codes still produce a valid status line with a generic phrase.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 417: return "Expectation Failed";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}

bool hasNoBody(int status)
{
    // 1xx, 204 and 304 replies carry no body, so responseHead omits Content-Type and
    // Content-Length and respond drops the body.
    return status == 204 || status == 304 || (status >= 100 && status < 200);
}

QByteArray responseHead(const HttpReply &reply, bool closeAfter, bool http10KeepAlive)
{
    // For example, status 200 with a 5-byte body and closeAfter set gives the status line,
    // Content-Type, "Content-Length: 5", the reply's own headers, "Connection: close" and a blank
    // line. HTTP/1.1 is persistent by default, so keep-alive is written only for 1.0 clients.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status)
                      + "\r\n";
    if (!hasNoBody(reply.status)) {
        head += "Content-Type: " + reply.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    }
    for (const auto &[name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    if (closeAfter)
        head += "Connection: close\r\n";
    else if (http10KeepAlive)
        head += "Connection: keep-alive\r\n";
    head += "\r\n";
    return head;
}

} // namespace

// Lets a DeferredReply reach this connection from another thread for as
// long as the connection exists.
struct HttpConnection::ReplyTarget {
    QMutex mutex;
    // Cleared by the destructor under the mutex, so a reply delivered afterwards finds no
    // connection and is dropped.
    HttpConnection *connection = nullptr;
};

HttpConnection::HttpConnection(int socket, const QString &remoteAddress, HttpWorker *worker)
    : m_socket(socket), m_remoteAddress(remoteAddress), m_worker(worker),
      m_target(std::make_shared<ReplyTarget>())
{
    m_target->connection = this;
}

HttpConnection::~HttpConnection()
{
    {
        QMutexLocker lock(&m_target->mutex);
        m_target->connection = nullptr;
    }
    releaseBudget();
    // closeNow sets m_socket to -1, so the descriptor is never closed twice.
    if (m_socket >= 0)
        ::close(m_socket);
}

void HttpConnection::start()
{
    m_readNotifier = new QSocketNotifier(m_socket, QSocketNotifier::Read, this);
    m_writeNotifier = new QSocketNotifier(m_socket, QSocketNotifier::Write, this);
    // Writing is watched only after a send would block.
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &HttpConnection::onReadable);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &HttpConnection::onWritable);
    m_waitingSinceMs = HttpWorker::nowMs();
}

bool HttpConnection::isBetweenRequests() const
{
    // True when no request head has been taken since the last reply, or while lingering.
    return (m_state == State::Head && m_head.method.isEmpty()) || m_state == State::Lingering;
}

void HttpConnection::setReading(bool on)
{
    if (m_readNotifier && m_readNotifier->isEnabled() != on)
        m_readNotifier->setEnabled(on);
}

void HttpConnection::setWriting(bool on)
{
    if (m_writeNotifier && m_writeNotifier->isEnabled() != on)
        m_writeNotifier->setEnabled(on);
}

void HttpConnection::closeNow()
{
    // Idempotent: the notifiers are deleted before the descriptor is closed, and the worker is
    // told last.
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    delete m_readNotifier;
    delete m_writeNotifier;
    m_readNotifier = m_writeNotifier = nullptr;
    ::close(m_socket);
    m_socket = -1;
    releaseBudget();
    m_worker->connectionClosed(this);
}

qsizetype HttpConnection::receive(char *into, qsizetype capacity)
{
    // Returns the byte count, 0 when the socket would block, or -1 on end of stream or error;
    // interrupted calls are retried.
    while (true) {
        const ssize_t n = ::recv(m_socket, into, size_t(capacity), 0);
        if (n > 0)
            return n;
        if (n == 0)
            return -1;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

QByteArrayView HttpConnection::bufferedInput() const
{
    return QByteArrayView(m_input).sliced(m_inputPos);
}

void HttpConnection::compactInput()
{
    // The cursor avoids shifting the buffer after each parsed piece; compaction happens only
    // before new bytes are appended.
    if (m_inputPos >= m_input.size())
        m_input = QByteArray(); // an idle connection keeps no buffer
    else if (m_inputPos > 0)
        m_input.remove(0, m_inputPos);
    m_inputPos = 0;
}

void HttpConnection::onReadable()
{
    QByteArray &scratch = m_worker->readBuffer();
    qsizetype total = 0;
    // The per-event cap bounds how long one connection holds the thread.
    while (total < kReadPerEvent && m_state != State::Closed) {
        if (m_state == State::Body && !m_head.chunked) {
            // A body of known length goes straight into its buffer.
            readBodyFromSocket();
            return;
        }
        const qsizetype n = receive(scratch.data(), scratch.size());
        if (n < 0) {
            // The peer is gone, or half-closed without finishing a request.
            closeNow();
            return;
        }
        if (n == 0)
            return;
        total += n;
        if (m_state == State::Lingering) {
            m_lastProgressMs = HttpWorker::nowMs();
            // m_lingerLeft starts at the limit plus one, so the connection closes only once more
            // than the limit has been discarded.
            if ((m_lingerLeft -= n) <= 0) {
                closeNow();
                return;
            }
            continue;
        }
        compactInput();
        m_input.append(scratch.constData(), n);
        process();
        // Reading pauses while a request is handled or its reply written.
        if (m_state != State::Head && m_state != State::Body)
            return;
    }
}

void HttpConnection::process()
{
    // Loops while heads are still being read, e.g. when a reply was written at once and the state
    // returned to Head with a pipelined request buffered.
    while (m_state == State::Head) {
        // Empty lines before a request line are allowed.
        while (m_inputPos < m_input.size() && (m_input.at(m_inputPos) == '\r' || m_input.at(m_inputPos) == '\n'))
            ++m_inputPos;
        const QByteArrayView input = bufferedInput();
        if (input.isEmpty()) {
            // The header timer runs only while a partial head is buffered.
            m_headStartedMs = 0;
            return;
        }
        if (m_headStartedMs == 0)
            m_headStartedMs = HttpWorker::nowMs();
        // The search is capped at kMaxHeadBytes plus four, so a terminator ending exactly at the
        // limit is still found; end is the number of head bytes to consume.
        const qsizetype end = findHeadEnd(input.first(std::min(input.size(), kMaxHeadBytes + 4)));
        if (end < 0) {
            // Without a terminator, the connection refuses only once more than the limit is
            // buffered; otherwise it waits for more bytes.
            if (input.size() > kMaxHeadBytes)
                refuse(431, QStringLiteral("请求头太大"));
            return;
        }
        takeHead(end);
    }
    // Chunked bytes are decoded from m_input here, while fixed-length bodies are read straight
    // from the socket in onReadable.
    if (m_state == State::Body && m_head.chunked && absorbBufferedBody())
        dispatch();
}

void HttpConnection::takeHead(qsizetype headEnd)
{
    const QByteArrayView bytes = bufferedInput().first(headEnd);
    // The cursor moves past the head before parsing, so a refused head is never parsed again.
    m_inputPos += headEnd;
    m_requestStartedMs = HttpWorker::nowMs();
    if (const HttpHeadProblem problem = parseRequestHead(bytes, m_head); problem.status) {
        refuse(problem.status, problem.message);
        return;
    }
    const Admission admission = m_worker->handler().admit(m_head, m_remoteAddress);
    if (admission.refused) {
        // The body, if any, is never read: the answer comes now and the
        // connection closes after it.
        respond(admission.refusal, m_head.hasBody() || !m_head.keepAlive);
        return;
    }
    m_user = admission.user;
    m_maxBodyBytes = admission.maxBodyBytes;
    // Checked before anything is reserved from the shared budget.
    if (m_head.contentLength > m_maxBodyBytes) {
        refuse(413, QStringLiteral("提交的内容太大"));
        return;
    }
    startBody();
}

bool HttpConnection::reserveBody(qint64 bytes)
{
    // A non-positive request always succeeds and reserves nothing. On refusal the connection parks
    // in Budget with reading off until resumeAfterBudget, and checkTimeouts answers 503 after
    // kBudgetWaitMs.
    if (bytes <= 0 || m_worker->budget().tryReserve(bytes)) {
        m_reserved += std::max<qint64>(bytes, 0);
        return true;
    }
    m_state = State::Budget;
    m_lastProgressMs = HttpWorker::nowMs();
    setReading(false);
    m_worker->waitForBudget(this);
    return false;
}

void HttpConnection::releaseBudget()
{
    if (m_reserved > 0) {
        const qint64 reserved = m_reserved;
        // Zeroed before release, so a second call releases nothing.
        m_reserved = 0;
        m_worker->budget().release(reserved);
    }
}

void HttpConnection::resumeAfterBudget()
{
    if (m_state != State::Budget)
        return;
    // m_bodyStarted separates a chunked body needing more room from a first reservation that was
    // refused.
    if (m_bodyStarted) {
        // A chunked body that outgrew its reservation.
        if (!reserveBody(kChunkedReserveStep))
            return;
        m_state = State::Body;
        m_lastProgressMs = HttpWorker::nowMs();
        setReading(true);
        if (absorbBufferedBody())
            dispatch();
        return;
    }
    startBody();
}

void HttpConnection::startBody()
{
    if (!m_head.hasBody()) {
        dispatch();
        return;
    }
    // A chunked body with a 100 KiB limit reserves 100 KiB; with a 10 MiB limit it reserves 256
    // KiB first. A fixed-length body reserves its whole Content-Length.
    const qint64 first = m_head.chunked ? std::min(kChunkedReserveStep, m_maxBodyBytes) : m_head.contentLength;
    if (!reserveBody(first))
        return;
    m_bodyStarted = true;
    m_state = State::Body;
    m_lastProgressMs = HttpWorker::nowMs();
    // 100 Continue is sent only if the client has not already started the body; the send is best
    // effort.
    if (m_head.expectsContinue && bufferedInput().isEmpty()) {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        [[maybe_unused]] const ssize_t sent =
            ::send(m_socket, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL);
    }
    if (!m_head.chunked) {
        // Sized once, so the socket reads fill it in place.
        m_body.resize(m_head.contentLength);
        m_bodyFilled = 0;
    }
    setReading(true);
    if (absorbBufferedBody())
        dispatch();
}

// Moves body bytes already received into the body; true when it is complete.
bool HttpConnection::absorbBufferedBody()
{
    const QByteArrayView input = bufferedInput();
    if (!m_head.chunked) {
        // With Content-Length 1000, nothing filled and 1500 bytes buffered, 1000 are taken and 500
        // stay for the next request.
        const qint64 take = std::min<qint64>(input.size(), m_head.contentLength - m_bodyFilled);
        std::copy_n(input.data(), take, m_body.data() + m_bodyFilled);
        m_bodyFilled += take;
        m_inputPos += take;
        return m_bodyFilled == m_head.contentLength;
    }
    qsizetype consumed = 0;
    // feed appends decoded data to m_body and reports how many input bytes it used.
    const auto status = m_chunks.feed(input, m_body, consumed);
    m_inputPos += consumed;
    if (status == ChunkedBodyDecoder::Status::Malformed) {
        refuse(400, QStringLiteral("分块传输的请求内容格式不正确"));
        return false;
    }
    if (m_body.size() > m_maxBodyBytes) {
        refuse(413, QStringLiteral("提交的内容太大"));
        return false;
    }
    if (status == ChunkedBodyDecoder::Status::Done)
        return true;
    // Keeps the reservation one read buffer ahead of the body. If the next step is refused,
    // reserveBody switches to Budget and stops reading.
    if (m_body.size() + HttpWorker::kReadBufferBytes > m_reserved)
        reserveBody(kChunkedReserveStep);
    return false;
}

void HttpConnection::readBodyFromSocket()
{
    qsizetype total = 0;
    while (m_bodyFilled < m_head.contentLength && total < kReadPerEvent) {
        const qsizetype want = qsizetype(std::min<qint64>(kReadPerEvent, m_head.contentLength - m_bodyFilled));
        const qsizetype n = receive(m_body.data() + m_bodyFilled, want);
        if (n < 0) {
            closeNow();
            return;
        }
        if (n == 0)
            return;
        m_bodyFilled += n;
        total += n;
        m_lastProgressMs = HttpWorker::nowMs();
    }
    if (m_bodyFilled == m_head.contentLength)
        dispatch();
}

void HttpConnection::dispatch()
{
    // The serial is bumped so that a deferred reply for an earlier request is ignored in
    // finishDeferred.
    m_state = State::Handling;
    setReading(false);
    ++m_serial;
    HttpRequestData request;
    request.method = m_head.method;
    request.path = m_head.path;
    request.headers = m_head.headers;
    // The body moves into the request, and the per-body fields are reset for the next request.
    request.body = std::move(m_body);
    request.remoteAddress = m_remoteAddress;
    request.user = m_user;
    m_body = QByteArray();
    m_bodyFilled = 0;
    m_bodyStarted = false;
    m_chunks = ChunkedBodyDecoder();
    // Captures the shared target and serial rather than this, so it may run from any thread; it
    // posts finishDeferred to the connection's own thread.
    request.deliverLater = [target = m_target, serial = m_serial](HttpReply reply) {
        QMutexLocker lock(&target->mutex);
        if (HttpConnection *connection = target->connection) {
            QMetaObject::invokeMethod(
                connection,
                [connection, serial, reply = std::move(reply)]() mutable {
                    connection->finishDeferred(serial, std::move(reply));
                },
                Qt::QueuedConnection);
        }
    };
    HttpReply reply = m_worker->handler().handle(request);
    // A deferred reply arrives later through deliverLater.
    if (!reply.deferred)
        respond(reply, false);
}

void HttpConnection::finishDeferred(quint64 serial, HttpReply reply)
{
    // Ignores replies that arrive after the connection moved on or closed.
    if (m_state == State::Handling && serial == m_serial)
        respond(reply, false);
}

void HttpConnection::refuse(int status, const QString &message)
{
    respond(errorReply(status, message), true);
}

void HttpConnection::respond(const HttpReply &reply, bool closeAfter)
{
    releaseBudget();
    // The connection closes if the caller asks, if the client did not keep alive, or while the
    // worker drains.
    m_closeAfterReply = closeAfter || !m_head.keepAlive || m_worker->isDraining();
    const bool http10KeepAlive = m_head.minorVersion == 0 && !m_closeAfterReply;
    m_outHead = responseHead(reply, m_closeAfterReply, http10KeepAlive);
    // A HEAD reply keeps its Content-Length header but sends no body.
    m_outBody = (m_head.method == "HEAD" || hasNoBody(reply.status)) ? QByteArray() : reply.body;
    m_outHeadSent = m_outBodySent = 0;
    m_state = State::Writing;
    setReading(false);
    m_lastProgressMs = HttpWorker::nowMs();
    const QString method = m_head.method.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(m_head.method);
    const QString path = m_head.path.isEmpty() ? QStringLiteral("-") : m_head.path;
    // A refusal before any head was taken logs a duration of 0.
    const qint64 started = m_requestStartedMs ? m_requestStartedMs : m_lastProgressMs;
    m_worker->log().request(method, path, reply.status, m_lastProgressMs - started,
                            reply.user.isEmpty() ? m_user : reply.user);
    HttpWorker::noteReply();
    flush();
}

void HttpConnection::flush()
{
    while (m_state == State::Writing) {
        iovec parts[2];
        int count = 0;
        // The head and the body go out together in one gather write, without being joined into one
        // buffer.
        if (m_outHeadSent < m_outHead.size())
            parts[count++] = {m_outHead.data() + m_outHeadSent, size_t(m_outHead.size() - m_outHeadSent)};
        if (m_outBodySent < m_outBody.size())
            parts[count++] = {const_cast<char *>(m_outBody.constData()) + m_outBodySent,
                              size_t(m_outBody.size() - m_outBodySent)};
        if (count == 0) {
            replyWritten();
            return;
        }
        msghdr message = {};
        message.msg_iov = parts;
        message.msg_iovlen = size_t(count);
        const ssize_t sent = ::sendmsg(m_socket, &message, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                setWriting(true);
                return;
            }
            closeNow();
            return;
        }
        m_lastProgressMs = HttpWorker::nowMs();
        qsizetype left = sent;
        // If the head is 100 bytes with 40 sent and sendmsg reports 200, then 60 bytes finish the
        // head and 140 go to the body.
        const qsizetype fromHead = std::min<qsizetype>(left, m_outHead.size() - m_outHeadSent);
        m_outHeadSent += fromHead;
        left -= fromHead;
        m_outBodySent += left;
    }
}

void HttpConnection::onWritable()
{
    flush();
}

void HttpConnection::replyWritten()
{
    setWriting(false);
    m_outHead.clear();
    m_outBody = QByteArray();
    m_servedAny = true;
    if (m_closeAfterReply) {
        // The discard limit is the body limit for chunked requests, else the Content-Length, but
        // at least 64 KiB.
        linger(m_head.chunked ? m_maxBodyBytes : std::max<qint64>(m_head.contentLength, 64 * 1024));
        return;
    }
    m_state = State::Head;
    m_head = HttpRequestHead();
    m_user.clear();
    m_headStartedMs = 0;
    m_requestStartedMs = 0;
    m_waitingSinceMs = HttpWorker::nowMs();
    setReading(true);
    // A request sent right behind the last one; queued, so that a long
    // pipeline does not nest calls.
    if (!bufferedInput().isEmpty())
        QMetaObject::invokeMethod(this, &HttpConnection::process, Qt::QueuedConnection);
}

// Closes the sending side, then reads and drops what the client still sends
// (the rest of a refused body), so that it gets to read the reply instead of
// a reset; closes on the client's end of stream, or when it stalls.
void HttpConnection::linger(qint64 discardLimit)
{
    m_state = State::Lingering;
    ::shutdown(m_socket, SHUT_WR);
    m_input = QByteArray();
    m_inputPos = 0;
    m_lingerLeft = discardLimit + 1;
    m_lastProgressMs = HttpWorker::nowMs();
    setReading(true);
}

void HttpConnection::beginDrain()
{
    // Only idle connections with nothing buffered close at once; the others finish, and respond
    // closes them because the worker is draining.
    if (m_state == State::Head && bufferedInput().isEmpty() && m_headStartedMs == 0)
        closeNow();
}

void HttpConnection::checkTimeouts(qint64 nowMs)
{
    const ConnectionLimits &limits = m_worker->limits();
    switch (m_state) {
    case State::Head:
        if (m_headStartedMs == 0) {
            // The first request gets the header timeout, and later waits get the idle timeout;
            // draining closes idle connections at the next check.
            const qint64 allowed = m_servedAny ? limits.idleTimeoutMs : limits.headerTimeoutMs;
            if (nowMs - m_waitingSinceMs > allowed || m_worker->isDraining())
                closeNow();
        } else if (nowMs - m_headStartedMs > limits.headerTimeoutMs) {
            refuse(408, QStringLiteral("请求超时"));
        }
        break;
    case State::Budget:
        if (nowMs - m_lastProgressMs > kBudgetWaitMs) {
            HttpReply busy = errorReply(503, QStringLiteral("服务器繁忙，请稍后再试"));
            busy.addHeader("Retry-After", "5");
            respond(busy, true);
        }
        break;
    case State::Body:
        if (nowMs - m_lastProgressMs > limits.bodyTimeoutMs)
            refuse(408, QStringLiteral("请求超时"));
        break;
    case State::Writing:
        if (nowMs - m_lastProgressMs > limits.idleTimeoutMs)
            closeNow();
        break;
    case State::Lingering:
        if (nowMs - m_lastProgressMs > kLingerStallMs)
            closeNow();
        break;
    // Handling has no limit here, so a deferred reply may take any time.
    case State::Handling:
    case State::Closed:
        break;
    }
}

} // namespace bw::server
