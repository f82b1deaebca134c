#pragma once

#include "ai/AiWordBank.h"
#include "core/Result.h"

#include <QChar>
#include <QJsonArray>
#include <QString>
#include <QStringList>

namespace bw {

// True for a UTF-16 unit in the Han blocks that uniqueHan() keeps; halves of
// surrogate pairs never count.
bool isHan(QChar ch);

// Two-character words of the form AA that are real words for a pupil.
extern const QStringList REDUPLICATED_WORDS;

// At most five short all-Han words containing ch, in candidate order, each
// once. JSON candidates may be strings or objects carrying the word.
QStringList acceptWords(const QJsonArray &candidates, QChar ch);
QStringList acceptWords(const QStringList &candidates, QChar ch);

// Reads "生字"/"词汇" pairs out of text that is not valid JSON.
AiWordBank extractWordsByPattern(const QString &text);

// Turns the AI's free-text answer into a word bank.
Result<AiWordBank> parseWordBankReply(const QString &reply);

} // namespace bw
