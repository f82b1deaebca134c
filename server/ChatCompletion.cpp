/*
 * Builds chat completion request bodies and turns an upstream answer into either the answer text
 * or a message fit for the client. chatCompletionBody maps each message through messageContent.
 * readCompletion checks its cases in a fixed order: an HTTP status of 300 or more or an error
 * object, then an empty choices list, then a refusing finish_reason, then empty text. Failure
 * texts are fixed and name only the service and status; upstream's own words go only into
 * upstreamError for the log.
 */
#include "server/ChatCompletion.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace bw::server {

namespace {

QJsonValue messageContent(const ChatMessage &message)
{
    // Messages without pictures send one string, text parts joined by newlines; with any picture
    // the parts go separately, in their order.
    if (message.imageCount() == 0)
        return message.text();
    QJsonArray parts;
    for (const ChatPart &part : message.parts) {
        if (part.isImage) {
            // The picture content is passed as the url exactly as the client sent it.
            parts.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("image_url")},
                                     {QStringLiteral("image_url"), QJsonObject{{QStringLiteral("url"), part.content}}}});
        } else {
            parts.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                     {QStringLiteral("text"), part.content}});
        }
    }
    return parts;
}

// The answer text: a string, or the text parts of a list of parts.
QString answerText(const QJsonValue &content)
{
    // Content that is neither a string nor an array, such as null or a missing field, yields empty
    // text, which readCompletion reports as no content.
    if (content.isString())
        return content.toString();
    QString text;
    for (const QJsonValue &part : content.toArray()) {
        const QJsonObject object = part.toObject();
        // Parts of any other type are skipped.
        if (object.value(QStringLiteral("type")).toString() == QLatin1String("text"))
            text += object.value(QStringLiteral("text")).toString();
    }
    return text;
}

// Providers name a moderation refusal in different ways: OpenAI and Azure
// "content_filter"/"content_policy_violation", Qwen "data_inspection_failed",
// Zhipu code 1301, others a "sensitive" or "unsafe" content error.
bool isContentRefusal(const QJsonObject &error)
{
    // Markers are lowercase because string fields are lowercased before matching; lowercasing
    // leaves the Chinese markers unchanged.
    static const QStringList markers{
        QStringLiteral("content_filter"), QStringLiteral("content_policy"), QStringLiteral("contentfilter"),
        QStringLiteral("data_inspection"), QStringLiteral("inappropriate"),  QStringLiteral("sensitive"),
        QStringLiteral("unsafe"),          QStringLiteral("moderation"),     QStringLiteral("敏感"),
        QStringLiteral("不安全"),          QStringLiteral("违规"),
    };
    QStringList fields;
    for (const QString &key : {QStringLiteral("code"), QStringLiteral("type"), QStringLiteral("message")}) {
        const QJsonValue value = error.value(key);
        // A numeric code becomes its integer text, so 1301 sent as a number or as the string
        // "1301" both match below; a missing key becomes an empty string.
        fields.append(value.isDouble() ? QString::number(value.toInteger()) : value.toString().toLower());
    }
    // The code is matched whole; every marker is matched as a substring of any field, e.g. a
    // message "Sensitive content" lowercased contains "sensitive".
    if (fields.first() == QLatin1String("1301"))
        return true;
    for (const QString &field : std::as_const(fields)) {
        for (const QString &marker : markers) {
            if (field.contains(marker))
                return true;
        }
    }
    return false;
}

QJsonObject errorObject(const QJsonObject &reply)
{
    // A bare string error is wrapped as a message so the refusal markers still apply to it.
    const QJsonValue error = reply.value(QStringLiteral("error"));
    if (error.isObject())
        return error.toObject();
    if (error.isString())
        return QJsonObject{{QStringLiteral("message"), error.toString()}};
    return {};
}

CompletionOutcome failed(const QString &message, const QByteArray &upstreamError)
{
    return {AiAnswer::failure(message), upstreamError};
}

QString statusMessage(const QString &service, int status)
{
    const QString name = QStringLiteral("AI 服务“%1”").arg(service);
    if (status >= 300 && status < 400)
        return QStringLiteral("%1的地址已改变（HTTP %2），请管理员检查服务器配置").arg(name).arg(status);
    switch (status) {
    case 401:
    case 403:
        return QStringLiteral("%1不接受服务器的密钥（HTTP %2），请联系管理员").arg(name).arg(status);
    case 404:
        return QStringLiteral("%1的地址或模型不存在（HTTP 404），请联系管理员").arg(name);
    case 408:
        return QStringLiteral("%1响应超时（HTTP 408），请稍后重试").arg(name);
    case 413:
        return QStringLiteral("内容太大，%1拒绝接收（HTTP 413），请减少图片后重试").arg(name);
    case 429:
        return QStringLiteral("%1繁忙或额度已用完（HTTP 429），请稍后重试").arg(name);
    default:
        break;
    }
    // 4xx statuses not listed above fall through to the generic refusal text.
    if (status >= 500)
        return QStringLiteral("%1暂时出错（HTTP %2），请稍后重试").arg(name).arg(status);
    return QStringLiteral("%1拒绝了这次请求（HTTP %2）").arg(name).arg(status);
}

} // namespace

const QString &contentRefusalMessage()
{
    static const QString message = QStringLiteral("AI 服务认为内容不当，拒绝了这次请求");
    return message;
}

QByteArray chatCompletionBody(const QString &model, const QList<ChatMessage> &messages, int outputLimit)
{
    QJsonArray list;
    for (const ChatMessage &message : messages) {
        list.append(QJsonObject{{QStringLiteral("role"), message.role},
                                {QStringLiteral("content"), messageContent(message)}});
    }
    QJsonObject body{{QStringLiteral("model"), model},
                     {QStringLiteral("messages"), list},
                     {QStringLiteral("stream"), false}};
    if (outputLimit > 0)
        body.insert(QStringLiteral("max_tokens"), outputLimit);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

CompletionOutcome readCompletion(const QString &serviceName, int httpStatus, const QByteArray &body)
{
    const QJsonObject reply = QJsonDocument::fromJson(body).object();
    const QJsonObject error = errorObject(reply);
    // An error object counts even with a 2xx status; then 400 stands in for the status. E.g.
    // status 200 with {"error":"quota"} reads "拒绝了这次请求（HTTP 400）". The refusal check comes first
    // so a moderation error wins over the status text.
    if (httpStatus >= 300 || !error.isEmpty()) {
        if (isContentRefusal(error))
            return failed(contentRefusalMessage(), body);
        return failed(statusMessage(serviceName, httpStatus >= 300 ? httpStatus : 400), body);
    }

    // A body that is not JSON parses to an empty object with no error and no choices, so a 2xx
    // non-JSON body ends here; only its first 300 bytes are kept for the log.
    const QJsonArray choices = reply.value(QStringLiteral("choices")).toArray();
    if (choices.isEmpty()) {
        return failed(QStringLiteral("AI 服务“%1”返回的内容无法读取").arg(serviceName),
                      body.left(300));
    }
    // Only the first choice is read; any others are ignored.
    const QJsonObject choice = choices.first().toObject();
    const QString finish = choice.value(QStringLiteral("finish_reason")).toString();
    if (finish == QLatin1String("content_filter") || finish == QLatin1String("sensitive"))
        return failed(contentRefusalMessage(), "finish_reason " + finish.toUtf8());
    const QString text = answerText(choice.value(QStringLiteral("message")).toObject().value(QStringLiteral("content")));
    // An answer of only whitespace counts as empty.
    if (text.trimmed().isEmpty())
        return failed(QStringLiteral("AI 服务“%1”没有返回内容").arg(serviceName), "empty content");
    return {AiAnswer::text(text), {}};
}

} // namespace bw::server
