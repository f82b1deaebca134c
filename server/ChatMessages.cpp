/*
 * Parses the Prompts array of a chat request into ChatMessage lists and offers small helpers over
 * them. chatMessagesFromBody checks the array's presence and size, then each message's role and
 * parts through readPart, and stops at the first bad entry with an InvalidInput failure whose text
 * is meant for the client. No partial list is ever returned.
 */
#include "server/ChatMessages.h"

#include "core/JsonLookup.h"

#include <QJsonArray>

namespace bw::server {

namespace {

// A 65th message is refused before any message is read.
constexpr int kMaxMessages = 64;

Result<QList<ChatMessage>> refused(const QString &message)
{
    return Result<QList<ChatMessage>>::failure({ErrorKind::InvalidInput, message});
}

bool readPart(const QJsonValue &value, ChatPart &part)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    const QJsonValue type = findValue(object, {QStringLiteral("PartType")});
    const QJsonValue content = findValue(object, {QStringLiteral("PartContent")});
    if (!type.isString() || !content.isString())
        return false;
    // Type values are trimmed and lowercased, so " IMAGE " and "Text" both pass; any other value
    // refuses the whole request.
    const QString kind = type.toString().trimmed().toLower();
    if (kind != QLatin1String("text") && kind != QLatin1String("image"))
        return false;
    part.isImage = kind == QLatin1String("image");
    // The content is kept untrimmed, exactly as sent.
    part.content = content.toString();
    return true;
}

} // namespace

QString ChatMessage::text() const
{
    QStringList texts;
    for (const ChatPart &part : parts) {
        if (!part.isImage)
            texts.append(part.content);
    }
    // Picture parts are skipped, so a message of only pictures gives an empty string.
    return texts.join(QLatin1Char('\n'));
}

int ChatMessage::imageCount() const
{
    int count = 0;
    for (const ChatPart &part : parts)
        count += part.isImage ? 1 : 0;
    return count;
}

Result<QList<ChatMessage>> chatMessagesFromBody(const QJsonObject &body)
{
    const QJsonValue prompts = findValue(body, {QStringLiteral("Prompts")});
    if (!prompts.isArray())
        return refused(QStringLiteral("请求缺少对话内容（Prompts 必须是数组）"));
    const QJsonArray array = prompts.toArray();
    if (array.isEmpty())
        return refused(QStringLiteral("对话内容不能为空"));
    if (array.size() > kMaxMessages)
        return refused(QStringLiteral("对话消息太多（最多 %1 条）").arg(kMaxMessages));

    QList<ChatMessage> messages;
    for (const QJsonValue &value : array) {
        // An entry that is not an object becomes an empty object; its role is then empty and the
        // role check refuses it.
        const QJsonObject object = value.toObject();
        const QJsonValue role = findValue(object, {QStringLiteral("Role")});
        const QJsonValue parts = findValue(object, {QStringLiteral("Parts")});
        ChatMessage message;
        message.role = role.toString().trimmed().toLower();
        if (message.role != QLatin1String("system") && message.role != QLatin1String("user")
            && message.role != QLatin1String("assistant")) {
            return refused(QStringLiteral("对话消息的角色（Role）必须是 system、user 或 assistant"));
        }
        // Parts must be an array but may be empty; a message with no parts is accepted.
        if (!parts.isArray())
            return refused(QStringLiteral("对话消息缺少内容（Parts 必须是数组）"));
        for (const QJsonValue &partValue : parts.toArray()) {
            ChatPart part;
            if (!readPart(partValue, part)) {
                return refused(QStringLiteral(
                    "对话内容格式不正确（PartType 必须是 Text 或 Image，PartContent 必须是文本）"));
            }
            message.parts.append(part);
        }
        // Checked after all parts are read, so a picture anywhere in a system or assistant message
        // refuses the request.
        if (message.role != QLatin1String("user") && message.imageCount() > 0)
            return refused(QStringLiteral("图片只能放在用户（user）消息里"));
        messages.append(message);
    }
    return Result<QList<ChatMessage>>::success(messages);
}

QStringList imageParts(const QList<ChatMessage> &messages)
{
    QStringList images;
    for (const ChatMessage &message : messages) {
        for (const ChatPart &part : message.parts) {
            if (part.isImage)
                images.append(part.content);
        }
    }
    return images;
}

} // namespace bw::server
