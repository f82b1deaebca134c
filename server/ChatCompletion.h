#pragma once

#include "server/AiAnswer.h"
#include "server/ChatMessages.h"

#include <QByteArray>

namespace bw::server {

// The request body of an OpenAI-compatible chat completion: one message per
// chat message; a user message with pictures gets a list of "text" and
// "image_url" parts (pictures passed on as the client sent them), any other
// message its text. outputLimit > 0 becomes "max_tokens".
QByteArray chatCompletionBody(const QString &model, const QList<ChatMessage> &messages, int outputLimit);

// What an upstream HTTP answer means for the client: the answer text, a
// refusal for unsafe content, or a message for the status. Never passes on
// upstream text other than the answer itself. Failures carry what to log.
struct CompletionOutcome {
    AiAnswer answer;
    QByteArray upstreamError; // upstream's own explanation, for the log only
};
CompletionOutcome readCompletion(const QString &serviceName, int httpStatus, const QByteArray &body);

// The message of an upstream refusal for unsafe content; the client
// recognises it by "内容不当".
const QString &contentRefusalMessage();

} // namespace bw::server
