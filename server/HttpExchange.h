#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

namespace bw::server {

// One request as the endpoint code sees it, independent of the HTTP library.
struct HttpRequestData {
    QByteArray method;                    // upper case
    QString path;                         // decoded, without the query
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QString remoteAddress;

    QByteArray header(const QByteArray &lowerCaseName) const { return headers.value(lowerCaseName); }
};

struct HttpReply {
    int status = 200;
    QByteArray contentType = QByteArrayLiteral("application/json; charset=utf-8");
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QString user; // who made the request, for the request log only

    void addHeader(const QByteArray &name, const QByteArray &value) { headers.append({name, value}); }
};

// The reply envelope the client reads: {"status": "ok"|"error", "message": …, "data": …}.
HttpReply okReply(const QJsonValue &data, const QString &message = {});
// Same envelope around data that is already compact JSON text.
HttpReply okReplyRaw(const QByteArray &dataJson, const QString &message = {});
HttpReply errorReply(int status, const QString &message);

} // namespace bw::server
