#pragma once

#include "core/Result.h"

#include <QChar>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace bw::server {

// The offline word engine of the built-in dictionary service: for a
// character, up to five words containing it, taken from a frequency-ranked
// word list. Words whose other characters are all common come first, then
// by frequency; words that also occur in the lesson text given as context
// are preferred over all others. Read-only after loading, so it is shared by
// all worker threads.
class WordEngine {
public:
    static constexpr int kWordsPerCharacter = 5;
    static constexpr int kCommonCharacters = 3500;

    // The list as "word<TAB>frequency" lines, most frequent first; lines
    // starting with "#" are comments. The commonCharacters characters that
    // weigh most (summed frequency of their words) count as common.
    static Result<WordEngine> fromText(const QString &text, int commonCharacters = kCommonCharacters);
    static Result<WordEngine> fromFile(const QString &path);
    // The list compiled into the server.
    static Result<WordEngine> builtIn();

    int wordCount() const { return int(m_words.size()); }

    QStringList wordsFor(QChar character, const QSet<QString> &contextWords = {}) const;

    // The reply text for a set of characters: {"词语": [{"生字": c, "词汇": [...]}]},
    // one item per distinct Han character that has words, in request order.
    QByteArray wordBankJson(const QStringList &characters, const QString &context) const;

    // The characters a word request asks for: the first character of each
    // item when it is a Han character, each once, in request order.
    static QList<QChar> requestedCharacters(const QStringList &items);

    // Every run of 2 to 4 Han characters in the text (only the first
    // kMaxContextLength characters are looked at).
    static QSet<QString> contextWords(const QString &context);
    static constexpr int kMaxContextLength = 200000;

private:
    QStringList m_words;
    QHash<QChar, QList<int>> m_byCharacter; // word indices, best first
};

} // namespace bw::server
