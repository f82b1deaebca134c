#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

namespace bw::server {

struct HttpReply {
    int status = 200;
    QByteArray contentType = QByteArrayLiteral("application/json; charset=utf-8");
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QString user; // who made the request, for the request log only
    bool deferred = false;

    void addHeader(const QByteArray &name, const QByteArray &value) { headers.append({name, value}); }

    // What an endpoint returns when it answers later through a DeferredReply.
    static HttpReply later()
    {
        HttpReply reply;
        reply.deferred = true;
        return reply;
    }
};

// The way to answer a request after its endpoint function has returned:
// take one with HttpRequestData::deferReply(), hand it to the thread that
// does the slow work, return HttpReply::later(), and call send() when the
// answer is ready. send() may be called from any thread; the reply is
// written by the connection's own thread. Only the first send() counts, and
// a reply for a connection that has gone is dropped. When every copy is
// destroyed without a send(), the client gets a 500, never a hang.
class DeferredReply {
public:
    using Deliver = std::function<void(HttpReply)>;

    DeferredReply() = default;
    explicit DeferredReply(Deliver deliver);

    bool isValid() const { return bool(m_channel); }
    void send(HttpReply reply) const;

private:
    struct Channel;
    std::shared_ptr<Channel> m_channel;
};

// One request as the endpoint code sees it, independent of the HTTP layer.
struct HttpRequestData {
    QByteArray method;                    // upper case
    QString path;                         // decoded, without the query
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QString remoteAddress;
    QString user;                         // the signed-in account, set on authenticated routes
    DeferredReply::Deliver deliverLater;  // set by the connection

    QByteArray header(const QByteArray &lowerCaseName) const { return headers.value(lowerCaseName); }
    DeferredReply deferReply() const { return DeferredReply(deliverLater); }
};

// The reply envelope the client reads: {"status": "ok"|"error", "message": …, "data": …}.
HttpReply okReply(const QJsonValue &data, const QString &message = {});
// Same envelope around data that is already compact JSON text.
HttpReply okReplyRaw(const QByteArray &dataJson, const QString &message = {});
HttpReply errorReply(int status, const QString &message);

} // namespace bw::server
