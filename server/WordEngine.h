#pragma once

#include "core/Result.h"
#include "server/PupilVocabulary.h"

#include <QChar>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace bw::server {

// The offline word engine of the built-in dictionary service: for a
// character, up to five words containing it, taken from a frequency-ranked
// word list whose formal or classical words are marked. What the pupil has
// met comes first, in this order: words of the practised lessons' text,
// words of the texts read so far, words whose other characters the pupil
// knows. Then, only to make up kMinWordsPerCharacter when the practised
// lessons were found in the pupil's books (and up to five otherwise), other
// words. Within each
// group everyday words come before formal ones, then words whose other
// characters are all common, then by frequency. Read-only after loading, so
// it is shared by all worker threads.
class WordEngine {
public:
    static constexpr int kWordsPerCharacter = 5;
    static constexpr int kMinWordsPerCharacter = 3;
    static constexpr int kCommonCharacters = 3500;

    // The list as "word<TAB>frequency" lines, most frequent first; lines
    // starting with "#" are comments. The commonCharacters characters that
    // weigh most (summed frequency of their words) count as common.
    static Result<WordEngine> fromText(const QString &text, int commonCharacters = kCommonCharacters);
    static Result<WordEngine> fromFile(const QString &path);
    // The list compiled into the server.
    static Result<WordEngine> builtIn();

    int wordCount() const { return int(m_words.size()); }

    QStringList wordsFor(QChar character, const PupilVocabulary &pupil = {}) const;

    // The reply text for a set of characters: {"词语": [{"生字": c, "词汇": [...]}]},
    // one item per distinct Han character that has words, in request order.
    QByteArray wordBankJson(const QStringList &characters, const PupilVocabulary &pupil) const;

    // The words of a text: those of its most probable split into words of
    // the list (as a segmenter splits it), and any other run of its
    // characters that is an everyday word of the list. So "语文书" gives 语文
    // but not the formal 文书, and "小草绿了" gives 小草 although the split
    // prefers 草绿. Only the first kMaxTextLength characters are read.
    QStringList wordsIn(const QString &text) const;
    static constexpr int kLongestWord = 4;
    static constexpr int kMaxTextLength = 200000;

    // The characters a word request asks for: the first character of each
    // item when it is a Han character, each once, in request order.
    static QList<QChar> requestedCharacters(const QStringList &items);

private:
    QStringList splitRun(QStringView run) const;

    QStringList m_words;
    // Every entry of the list, single characters too, for splitting texts.
    QHash<QString, double> m_logProbability;
    QSet<QString> m_everyday; // the words not marked as formal or classical
    double m_unknownLogProbability = 0;
    QHash<QChar, QList<int>> m_byCharacter; // word indices, best first
};

} // namespace bw::server
