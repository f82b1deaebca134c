/*
 * Turns the raw transport results of the login, book-list and save-book requests into typed
 * results. Each reader first calls unpackReply(), which hands back a failure for a failed
 * transport or envelope, then reads the envelope's payload. Field names are looked up in both
 * casings through stringValue() and arrayValue().
 */
#include "AccountEndpoints.h"

#include "core/JsonLookup.h"
#include "net/ReplyEnvelope.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace bw {

namespace {

// The payload may be an object or a string holding serialised JSON. Anything else yields an empty
// object, so every field reads empty and the login fails for lack of a token.
QJsonObject loginPayload(const QJsonValue &value)
{
    if (value.isObject())
        return value.toObject();
    if (value.isString()) {
        const QJsonDocument inner = QJsonDocument::fromJson(value.toString().toUtf8());
        if (inner.isObject())
            return inner.object();
    }
    return {};
}

} // namespace

Result<LoginInfo> loginReply(const Result<QByteArray> &reply, const QString &station)
{
    ReplyEnvelope envelope;
    AppError failure;
    if (!unpackReply(reply, envelope, failure))
        return Result<LoginInfo>::failure(failure);

    const QJsonObject payload = loginPayload(envelope.value);
    LoginInfo info;
    info.userName = stringValue(payload, {QStringLiteral("userName"), QStringLiteral("UserName")});
    info.token = stringValue(payload, {QStringLiteral("token"), QStringLiteral("Token")});
    info.expireTime =
        stringValue(payload, {QStringLiteral("expireTime"), QStringLiteral("ExpireTime")});
    info.station = station;
    // A missing token is the only failure test here; an empty user name or expiry still counts as
    // success.
    if (info.token.isEmpty()) {
        const QString message = envelope.message.isEmpty()
            ? QStringLiteral("登录失败，请检查用户名和密码")
            : envelope.message;
        // The kind comes from the server's message with no HTTP status, even when the default text
        // is shown instead.
        return Result<LoginInfo>::failure({errorKindFor(envelope.message, 0), message});
    }
    return Result<LoginInfo>::success(info);
}

Result<QByteArray> bookListReply(const Result<QByteArray> &reply)
{
    ReplyEnvelope envelope;
    AppError failure;
    if (!unpackReply(reply, envelope, failure))
        return Result<QByteArray>::failure(failure);

    QJsonValue value = envelope.value;
    // An object with an empty or missing book array stays an object and so fails below as not an
    // array. {"Books": []} therefore fails, while a null payload gives "[]".
    if (value.isObject()) {
        const QJsonArray books =
            arrayValue(value.toObject(), {QStringLiteral("Books"), QStringLiteral("books")});
        if (!books.isEmpty())
            value = books;
    }
    if (value.isArray())
        return Result<QByteArray>::success(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    // A null or absent payload means no books rather than an error.
    if (value.isNull() || value.isUndefined())
        return Result<QByteArray>::success(QByteArrayLiteral("[]"));
    return Result<QByteArray>::failure({ErrorKind::BadData, QStringLiteral("书目数据不是数组")});
}

Result<bool> saveBooksReply(const Result<QByteArray> &reply)
{
    ReplyEnvelope envelope;
    AppError failure;
    if (!unpackReply(reply, envelope, failure))
        return Result<bool>::failure(failure);

    // Only an explicit boolean false fails; true, null, a number or an object all count as saved.
    if (envelope.value.isBool() && !envelope.value.toBool()) {
        const QString message =
            envelope.message.isEmpty() ? QStringLiteral("保存失败") : envelope.message;
        return Result<bool>::failure({ErrorKind::Server, message});
    }
    return Result<bool>::success(true);
}

} // namespace bw
