#pragma once

#include "server/ChunkedBodyDecoder.h"
#include "server/HttpExchange.h"
#include "server/HttpRequestHead.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace bw::server {

class HttpWorker;

// One client connection on a non-blocking socket, on its worker's thread.
// Reads a request's head, asks the endpoint code whether to take it (the
// token of an authenticated route is checked here, before any body byte is
// buffered), reads the body within the worker's shared body budget, hands
// the request over and writes the reply — shared, never copied — before it
// reads the next request on the same connection. Time-outs: incomplete
// heads, stalled bodies, idle keep-alive connections, stalled readers.
class HttpConnection final : public QObject {
    Q_OBJECT
public:
    HttpConnection(int socket, const QString &remoteAddress, HttpWorker *worker);
    ~HttpConnection() override;

    void start();
    // Called by the worker's clock.
    void checkTimeouts(qint64 nowMs);
    // No request in progress: closing the connection loses nothing.
    bool isBetweenRequests() const;
    qint64 waitingSinceMs() const { return m_waitingSinceMs; }
    // The body budget may have room again.
    void resumeAfterBudget();
    // The server stops: finish the request in progress, then close.
    void beginDrain();
    void closeNow();

private:
    enum class State { Head, Budget, Body, Handling, Writing, Lingering, Closed };
    struct ReplyTarget;

    void onReadable();
    void onWritable();
    qsizetype receive(char *into, qsizetype capacity); // -1 when the peer closed or failed
    void process();
    void takeHead(qsizetype headEnd);
    void startBody();
    bool absorbBufferedBody();
    void readBodyFromSocket();
    bool reserveBody(qint64 bytes);
    void dispatch();
    void finishDeferred(quint64 serial, HttpReply reply);
    void respond(const HttpReply &reply, bool closeAfter);
    void refuse(int status, const QString &message);
    void flush();
    void replyWritten();
    void linger(qint64 discardLimit);
    void releaseBudget();
    void setReading(bool on);
    void setWriting(bool on);
    void compactInput();
    QByteArrayView bufferedInput() const;

    int m_socket;
    QString m_remoteAddress;
    HttpWorker *m_worker;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    State m_state = State::Head;
    bool m_draining = false;
    bool m_servedAny = false;

    QByteArray m_input; // received, not yet used from m_inputPos on
    qsizetype m_inputPos = 0;

    HttpRequestHead m_head;
    QString m_user;
    qint64 m_maxBodyBytes = 0;
    QByteArray m_body;
    qint64 m_bodyFilled = 0;
    qint64 m_reserved = 0;
    bool m_bodyStarted = false;
    ChunkedBodyDecoder m_chunks;

    quint64 m_serial = 0;
    std::shared_ptr<ReplyTarget> m_target;

    QByteArray m_outHead;
    QByteArray m_outBody;
    qsizetype m_outHeadSent = 0;
    qsizetype m_outBodySent = 0;
    bool m_closeAfterReply = false;

    qint64 m_waitingSinceMs = 0;  // between requests: since when
    qint64 m_headStartedMs = 0;   // first byte of the current head
    qint64 m_lastProgressMs = 0;  // body, budget wait, writing, lingering
    qint64 m_requestStartedMs = 0;
    qint64 m_lingerLeft = 0;
};

} // namespace bw::server
