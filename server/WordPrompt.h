#pragma once

#include "server/ChatMessages.h"

#include <QStringList>

namespace bw::server {

// The chat that asks an upstream model for words (组词) for the given
// characters, preferring words of the lesson text given as context, in the
// JSON shape the client reads: {"词语": [{"生字": "春", "词汇": ["春天", …]}]}.
// Only the first kMaxPromptContextLength characters of the context are sent.
QList<ChatMessage> wordRequestMessages(const QString &context, const QList<QChar> &characters);

inline constexpr int kMaxPromptContextLength = 6000;

} // namespace bw::server
