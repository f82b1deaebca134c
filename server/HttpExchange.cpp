/*
 * Builds the JSON reply envelope and implements the one-shot channel behind DeferredReply. Every
 * copy of a DeferredReply shares one Channel. send() and the Channel destructor both flip the same
 * atomic flag, so at most one reply reaches deliver: either the first send() or, when the last
 * copy goes away unsent, a 500 error reply. okReply and errorReply build the envelope with
 * QJsonDocument, while okReplyRaw splices ready-made data text in by hand and quotes the message
 * with jsonText.
 */
#include "server/HttpExchange.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

namespace bw::server {

namespace {

QByteArray jsonText(const QString &text)
{
    // A JSON string literal: serialise a one-element array and strip the brackets.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // mid(1, size - 2) drops the surrounding '[' and ']'. For example, the text a"b serialises to
    // ["a\"b"] and comes back as "a\"b", quotes and escapes included.
    return array.mid(1, array.size() - 2);
}

} // namespace

struct DeferredReply::Channel {
    Deliver deliver;
    std::atomic_bool sent = false;

    ~Channel()
    {
        // exchange returns the previous value, so a reply already sent makes this a no-op. An
        // empty deliver, from a request whose deliverLater was never set, sends nothing.
        if (!sent.exchange(true) && deliver)
            deliver(errorReply(500, QStringLiteral("服务器内部错误，请稍后重试")));
    }
};

DeferredReply::DeferredReply(Deliver deliver) : m_channel(std::make_shared<Channel>())
{
    m_channel->deliver = std::move(deliver);
}

void DeferredReply::send(HttpReply reply) const
{
    // A default-constructed DeferredReply has no channel and ignores send(). The flag is set even
    // when deliver is empty, which also keeps the destructor from sending its 500.
    if (m_channel && !m_channel->sent.exchange(true) && m_channel->deliver)
        m_channel->deliver(std::move(reply));
}

HttpReply okReply(const QJsonValue &data, const QString &message)
{
    HttpReply reply;
    reply.body = QJsonDocument(QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                                           {QStringLiteral("message"), message},
                                           {QStringLiteral("data"), data}})
                     .toJson(QJsonDocument::Compact);
    return reply;
}

HttpReply okReplyRaw(const QByteArray &dataJson, const QString &message)
{
    HttpReply reply;
    // dataJson is inserted unchecked, so it must already be valid JSON text or the client receives
    // a malformed body.
    reply.body = QByteArrayLiteral("{\"status\":\"ok\",\"message\":") + jsonText(message)
                 + QByteArrayLiteral(",\"data\":") + dataJson + '}';
    return reply;
}

HttpReply errorReply(int status, const QString &message)
{
    HttpReply reply;
    // Only the status changes; the content type stays the JSON default and data is null.
    reply.status = status;
    reply.body = QJsonDocument(QJsonObject{{QStringLiteral("status"), QStringLiteral("error")},
                                           {QStringLiteral("message"), message},
                                           {QStringLiteral("data"), QJsonValue::Null}})
                     .toJson(QJsonDocument::Compact);
    return reply;
}

} // namespace bw::server
