#pragma once

#include "core/Result.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace bw::server {

// One part of a chat message as the client sends it: text, or one picture
// as a data URL or bare Base64.
struct ChatPart {
    bool isImage = false;
    QString content;
};

struct ChatMessage {
    QString role; // "system", "user" or "assistant"
    QList<ChatPart> parts;

    QString text() const; // the text parts, one per line
    int imageCount() const;
};

// The "Prompts" of a chat body: [{"Role": …, "Parts": [{"PartType": "Text"|"Image",
// "PartContent": …}]}]. Member names and the role and part type values are
// read ignoring case. Failures are InvalidInput with the reason for the
// caller.
Result<QList<ChatMessage>> chatMessagesFromBody(const QJsonObject &body);

// All image parts, in message and part order.
QStringList imageParts(const QList<ChatMessage> &messages);

} // namespace bw::server
