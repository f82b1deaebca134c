#include "server/HttpExchange.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace bw::server {

namespace {

QByteArray jsonText(const QString &text)
{
    // A JSON string literal: serialise a one-element array and strip the brackets.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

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
    reply.body = QByteArrayLiteral("{\"status\":\"ok\",\"message\":") + jsonText(message)
                 + QByteArrayLiteral(",\"data\":") + dataJson + '}';
    return reply;
}

HttpReply errorReply(int status, const QString &message)
{
    HttpReply reply;
    reply.status = status;
    reply.body = QJsonDocument(QJsonObject{{QStringLiteral("status"), QStringLiteral("error")},
                                           {QStringLiteral("message"), message},
                                           {QStringLiteral("data"), QJsonValue::Null}})
                     .toJson(QJsonDocument::Compact);
    return reply;
}

} // namespace bw::server
