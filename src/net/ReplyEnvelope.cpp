/*
 * Turns raw reply bodies into a ReplyEnvelope. parseEnvelope treats an empty body as success with
 * a null value, unwraps a body that is one JSON string and parses its content again, takes a
 * top-level array as a successful payload, and hands objects to fromObject, which reads the
 * payload, status and message. unpackReply puts a transport failure and an envelope failure on one
 * path for reply readers. statusIsSuccess decides what a status member means, and errorKindFor
 * decides whether a failure means the session is no longer accepted.
 */
#include "ReplyEnvelope.h"

#include "core/JsonLookup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace bw {

namespace {

// Parses an array or object document. Top-level scalars count as a parse
// error, whatever the JSON library would accept.
bool parseContainer(const QByteArray &bytes, QJsonDocument &document, QString &errorText)
{
    QJsonParseError error;
    document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        errorText = error.errorString();
        return false;
    }
    if (!document.isArray() && !document.isObject()) {
        errorText = QStringLiteral("top-level value is not an array or an object");
        return false;
    }
    return true;
}

// A JSON document delivered inside a JSON string: the inner bytes, when the
// trimmed body is exactly one JSON string.
bool unwrapJsonString(const QByteArray &trimmed, QByteArray &inner)
{
    // Cheap rejection before parsing; the size check stops a lone quote character, which both
    // starts and ends with a quote, from passing.
    if (trimmed.size() < 2 || !trimmed.startsWith('"') || !trimmed.endsWith('"'))
        return false;
    QJsonParseError error;
    // Wrapping the body in brackets makes the string an array element, so the JSON parser does the
    // unescaping: the body "[1,2]" with its quotes becomes ["[1,2]"], whose single element yields
    // the bytes [1,2].
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + trimmed + ']', &error);
    if (error.error != QJsonParseError::NoError || !wrapped.isArray())
        return false;
    const QJsonArray array = wrapped.array();
    // A body such as "a","b" starts and ends with a quote but parses to two elements, so it is not
    // treated as one wrapped document.
    if (array.size() != 1 || !array.at(0).isString())
        return false;
    inner = array.at(0).toString().toUtf8();
    return true;
}

ReplyEnvelope success(QJsonValue value, QString message = {})
{
    ReplyEnvelope envelope;
    envelope.ok = true;
    envelope.value = std::move(value);
    envelope.message = std::move(message);
    return envelope;
}

ReplyEnvelope fromObject(const QJsonObject &object)
{
    // The payload may sit under any of these four spellings.
    const QJsonValue payload = findValue(object, {QStringLiteral("result"), QStringLiteral("Result"),
                                                  QStringLiteral("data"), QStringLiteral("Data")});
    // A payload that is itself JSON text is parsed and returned as success at once, without
    // looking at the status member; a string that does not parse as an array or object falls
    // through and is treated as an ordinary payload.
    if (payload.isString()) {
        QJsonDocument inner;
        QString ignored;
        if (parseContainer(payload.toString().toUtf8(), inner, ignored)) {
            return success(inner.isArray() ? QJsonValue(inner.array()) : QJsonValue(inner.object()),
                           serverMessage(object));
        }
    }

    const StatusCheck status =
        statusIsSuccess(findValue(object, {QStringLiteral("status"), QStringLiteral("state")}));
    ReplyEnvelope envelope;
    // With no recognised status, the reply counts as success and the whole object becomes the
    // value (next lines), not just the payload.
    envelope.ok = status.recognised ? status.success : true;
    envelope.message = serverMessage(object);
    envelope.value = status.recognised ? payload : QJsonValue(object);
    if (!envelope.ok) {
        // HTTP status 0 is passed, so only the message text can make this failure Unauthorized.
        envelope.error = AppError(errorKindFor(envelope.message, 0),
                                  envelope.message.isEmpty() ? QStringLiteral("请求失败")
                                                             : envelope.message);
    }
    return envelope;
}

} // namespace

QString serverMessage(const QJsonObject &object)
{
    return stringValue(object, {QStringLiteral("message"), QStringLiteral("Message"),
                                QStringLiteral("msg"), QStringLiteral("error")});
}

ReplyEnvelope parseEnvelope(const QByteArray &body)
{
    const QByteArray trimmed = body.trimmed();
    if (trimmed.isEmpty())
        return success(QJsonValue(QJsonValue::Null));

    QByteArray inner;
    // Each level strips at least the two outer quotes, so the recursion ends; a doubly wrapped
    // body is unwrapped twice.
    if (unwrapJsonString(trimmed, inner))
        return parseEnvelope(inner);

    QJsonDocument document;
    QString parseError;
    if (!parseContainer(trimmed, document, parseError)) {
        ReplyEnvelope envelope;
        // The parser's own text travels alongside the fixed user-facing message.
        envelope.error = AppError(ErrorKind::BadData, QStringLiteral("服务器响应格式异常"), parseError);
        return envelope;
    }
    // An array has no status member to check, so it always counts as success.
    if (document.isArray())
        return success(document.array());
    return fromObject(document.object());
}

bool unpackReply(const Result<QByteArray> &reply, ReplyEnvelope &envelope, AppError &failure)
{
    if (!reply.ok) {
        failure = reply.error;
        return false;
    }
    envelope = parseEnvelope(reply.value);
    if (!envelope.ok) {
        failure = envelope.error;
        return false;
    }
    return true;
}

StatusCheck statusIsSuccess(const QJsonValue &status)
{
    switch (status.type()) {
    case QJsonValue::Double:
        return {jsonNumberToInt(status.toDouble()) == 0, true};
    case QJsonValue::Bool:
        return {status.toBool(), true};
    case QJsonValue::String: {
        // Trimmed and lower-cased: " OK " succeeds, while "fail" is recognised but counts as
        // failure.
        const QString word = status.toString().trimmed().toLower();
        return {word == u"ok" || word == u"0" || word == u"success" || word == u"true", true};
    }
    default:
        // Null, arrays, objects and a missing member are not recognised, which fromObject treats
        // as success.
        return {false, false};
    }
}

ErrorKind errorKindFor(const QString &message, int httpStatus)
{
    // The HTTP status decides first; the message is then matched by substring anywhere in the
    // text.
    if (httpStatus == 401 || httpStatus == 403)
        return ErrorKind::Unauthorized;
    if (message.contains(u"登录信息已过期") || message.contains(u"无权")
        || message.contains(u"缺少或无效的Authorization"))
        return ErrorKind::Unauthorized;
    return ErrorKind::Server;
}

} // namespace bw
