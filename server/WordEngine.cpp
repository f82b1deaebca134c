/*
 * Builds a word engine from a tab-separated word list, and answers two questions from it: which
 * words to offer for a character, and which words a text contains. fromText reads each line into a
 * word, a frequency and a formal mark. It ranks characters by the summed frequency of their words
 * to choose the common ones, then orders each character's words: everyday before formal, fewer
 * uncommon other characters first, then higher frequency. It also keeps a log probability for
 * every Han entry, single characters included, which splitRun uses for its most-probable split;
 * wordsIn adds everyday words found anywhere in a run. wordsFor groups a character's words by what
 * the pupil has met, and wordBankJson wraps them into the reply JSON.
 */
#include "server/WordEngine.h"

#include "core/TextbookText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace bw::server {

namespace {

// Words of the form AA… that pupils do use; any other word starting with a
// doubled character is left out, as the client does.
const QSet<QString> &reduplicatedWords()
{
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char *w : {"妈妈", "爸爸", "爷爷", "奶奶", "哥哥", "姐姐", "弟弟", "妹妹",
                              "宝宝", "娃娃", "星星", "看看", "说说", "想想", "读读", "写写",
                              "听听", "玩玩", "笑笑", "尝尝", "慢慢", "悄悄", "静静", "轻轻"}) {
            set.insert(QString::fromUtf8(w));
        }
        return set;
    }();
    return words;
}

// Weights only rank characters: an extreme frequency stops at the top
// instead of wrapping around to a negative weight.
void addSaturating(qint64 &sum, qint64 positive)
{
    // Checked before adding, because signed overflow is undefined: with sum at max − 10 and
    // positive 20, sum becomes max instead of wrapping.
    sum = sum > std::numeric_limits<qint64>::max() - positive ? std::numeric_limits<qint64>::max()
                                                              : sum + positive;
}

bool isUsableWord(const QString &word)
{
    // Sizes are counted in UTF-16 units, so only words of 2 to 4 Han units qualify.
    if (word.size() < 2 || word.size() > 4)
        return false;
    if (!std::all_of(word.begin(), word.end(), [](QChar c) { return isHanUnit(c); }))
        return false;
    // A word whose first two units match, such as 星星, is kept only if the reduplicated set holds
    // it.
    return word.at(0) != word.at(1) || reduplicatedWords().contains(word);
}

} // namespace

Result<WordEngine> WordEngine::fromText(const QString &text, int commonCharacters)
{
    QStringList words;
    QList<qint64> frequencies;
    QList<bool> formal;
    QHash<QChar, qint64> characterWeight;
    QHash<QString, double> logFrequency;
    double total = 0;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        const QString word = fields.at(0).trimmed();
        // A missing frequency counts as 1, and a non-numeric one parses to 0. Weights and
        // probabilities clamp it to at least 1, but the raw value is kept for the frequency
        // ordering below.
        const qint64 frequency = fields.size() > 1 ? fields.at(1).trimmed().toLongLong() : 1;
        // Single characters and formal words enter the probability table too, even when
        // isUsableWord rejects them. A repeated entry replaces its log frequency while its
        // frequency is added to the total again.
        if (!word.isEmpty() && word.size() <= kLongestWord
            && std::all_of(word.begin(), word.end(), [](QChar c) { return isHanUnit(c); })) {
            logFrequency.insert(word, std::log(double(std::max<qint64>(frequency, 1))));
            total += double(std::max<qint64>(frequency, 1));
        }
        if (!isUsableWord(word))
            continue;
        words.append(word);
        frequencies.append(frequency);
        // Only a third field of exactly "r" marks a word as formal.
        formal.append(fields.size() > 2 && fields.at(2).trimmed() == QLatin1String("r"));
        for (const QChar c : word)
            addSaturating(characterWeight[c], std::max<qint64>(frequency, 1));
    }
    // Fails even when single characters were read, because no entry qualified as a word.
    if (words.isEmpty()) {
        return Result<WordEngine>::failure(
            AppError(ErrorKind::BadData, QStringLiteral("词表为空或格式不正确")));
    }

    // The most used characters count as common.
    QList<QPair<qint64, QChar>> ranked;
    ranked.reserve(characterWeight.size());
    for (auto it = characterWeight.cbegin(); it != characterWeight.cend(); ++it)
        ranked.append({it.value(), it.key()});
    // Ties in weight are broken by character code, so the common set does not depend on QHash
    // iteration order.
    std::sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    QSet<QChar> common;
    // A commonCharacters of zero or less leaves the set empty, so every other character counts as
    // uncommon.
    for (qsizetype i = 0; i < ranked.size() && i < commonCharacters; ++i)
        common.insert(ranked.at(i).second);

    struct Candidate {
        int index;
        bool formal;
        int rareOthers;
    };
    QHash<QChar, QList<Candidate>> candidates;
    for (int index = 0; index < words.size(); ++index) {
        const QString &word = words.at(index);
        for (qsizetype i = 0; i < word.size(); ++i) {
            const QChar c = word.at(i);
            // A character that repeats within a word is listed once under it, so 看看 appears under
            // 看 a single time.
            if (word.indexOf(c) != i)
                continue; // each character of the word once
            // For example, 春风 listed under 春, with 风 outside the common set, gets rareOthers 1.
            int rare = 0;
            for (const QChar other : word) {
                if (other != c && !common.contains(other))
                    ++rare;
            }
            candidates[c].append({index, formal.at(index), rare});
        }
    }

    WordEngine engine;
    engine.m_words = words;
    for (int index = 0; index < words.size(); ++index) {
        if (!formal.at(index))
            engine.m_everyday.insert(words.at(index));
    }
    // Each entry becomes log(frequency / total): with a total of 1000, a word of frequency 10
    // scores log 0.01 ≈ −4.6. An unknown character scores −log total, the score of a word seen
    // once.
    const double logTotal = std::log(std::max(total, 1.0));
    for (auto it = logFrequency.begin(); it != logFrequency.end(); ++it)
        it.value() -= logTotal;
    engine.m_logProbability = logFrequency;
    engine.m_unknownLogProbability = -logTotal;
    for (auto it = candidates.begin(); it != candidates.end(); ++it) {
        QList<Candidate> &list = it.value();
        // Everyday words come before formal ones, then words with fewer uncommon other characters,
        // then higher raw frequency. stable_sort leaves remaining ties in the list's order.
        std::stable_sort(list.begin(), list.end(), [&](const Candidate &a, const Candidate &b) {
            if (a.formal != b.formal)
                return b.formal;
            if (a.rareOthers != b.rareOthers)
                return a.rareOthers < b.rareOthers;
            return frequencies.at(a.index) > frequencies.at(b.index);
        });
        QList<int> indices;
        indices.reserve(list.size());
        for (const Candidate &candidate : list)
            indices.append(candidate.index);
        engine.m_byCharacter.insert(it.key(), indices);
    }
    return Result<WordEngine>::success(engine);
}

Result<WordEngine> WordEngine::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return Result<WordEngine>::failure(AppError(
            ErrorKind::Storage, QStringLiteral("无法读取词表 %1：%2").arg(path, file.errorString())));
    }
    return fromText(QString::fromUtf8(file.readAll()));
}

Result<WordEngine> WordEngine::builtIn()
{
    return fromFile(QStringLiteral(":/server/words.tsv"));
}

QStringList WordEngine::wordsIn(const QString &text) const
{
    QStringList found;
    const qsizetype length = std::min<qsizetype>(text.size(), kMaxTextLength);
    qsizetype runStart = 0;
    // The loop runs to i == length so that a run reaching the end is flushed too. Runs shorter
    // than two Han units cannot hold a word.
    for (qsizetype i = 0; i <= length; ++i) {
        if (i < length && isHanUnit(text.at(i)))
            continue;
        if (i - runStart >= 2) {
            const QStringView run = QStringView(text).sliced(runStart, i - runStart);
            // Words of the split are appended as they come. The scan below then adds every
            // 2-to-4-unit everyday substring that is not yet present.
            found += splitRun(run);
            for (qsizetype start = 0; start < run.size(); ++start) {
                for (qsizetype size = 2; size <= kLongestWord && start + size <= run.size(); ++size) {
                    const QString word = run.sliced(start, size).toString();
                    if (m_everyday.contains(word) && !found.contains(word))
                        found.append(word);
                }
            }
        }
        // The next run starts after the non-Han unit at i.
        runStart = i + 1;
    }
    return found;
}

// The most probable split of a run of Han characters into words of the
// list, each word's probability its share of all frequencies; a character
// the list does not hold counts as a word seen once.
QStringList WordEngine::splitRun(QStringView run) const
{
    const qsizetype n = run.size();
    // best[end] is the highest total log probability for splitting run[0, end), and from[end] is
    // where the last word of that split starts.
    std::vector<double> best(size_t(n) + 1, -std::numeric_limits<double>::infinity());
    std::vector<qsizetype> from(size_t(n) + 1, 0);
    best[0] = 0;
    for (qsizetype end = 1; end <= n; ++end) {
        for (qsizetype size = 1; size <= kLongestWord && size <= end; ++size) {
            const qsizetype start = end - size;
            const auto it = m_logProbability.constFind(run.sliced(start, size).toString());
            double score;
            // An unknown substring of two or more units is skipped, but an unknown single
            // character always scores, so every position stays reachable and best[n] is finite.
            if (it != m_logProbability.constEnd())
                score = it.value();
            else if (size == 1)
                score = m_unknownLogProbability;
            else
                continue;
            // The strict comparison keeps the first, shortest piece when two splits score the
            // same.
            if (best[size_t(start)] + score > best[size_t(end)]) {
                best[size_t(end)] = best[size_t(start)] + score;
                from[size_t(end)] = start;
            }
        }
    }
    QStringList words;
    // Walking back through from rebuilds the split. Single-character pieces are dropped, so only
    // words of two or more units are returned.
    for (qsizetype end = n; end > 0; end = from[size_t(end)]) {
        if (end - from[size_t(end)] >= 2)
            words.prepend(run.sliced(from[size_t(end)], end - from[size_t(end)]).toString());
    }
    return words;
}

QStringList WordEngine::wordsFor(QChar character, const PupilVocabulary &pupil) const
{
    const auto it = m_byCharacter.constFind(character);
    if (it == m_byCharacter.constEnd())
        return {};
    const auto othersKnown = [&](const QString &word) {
        return std::all_of(word.begin(), word.end(), [&](QChar c) {
            return c == character || pupil.knownCharacters.contains(c);
        });
    };
    // Met words by how they were met; the rest in the list's order.
    enum Tier { Lesson, Read, Known, Other, TierCount };
    QStringList tiers[TierCount];
    for (const int index : it.value()) {
        const QString &word = m_words.at(index);
        Tier tier = Other;
        if (pupil.lessonWords.contains(word))
            tier = Lesson;
        else if (pupil.metWords.contains(word))
            tier = Read;
        else if (!pupil.knownCharacters.isEmpty() && othersKnown(word))
            tier = Known;
        // Each tier keeps at most kWordsPerCharacter words, which is all the result can take from
        // it.
        if (tiers[tier].size() >= kWordsPerCharacter)
            continue;
        tiers[tier].append(word);
    }
    // Each tier is in the list's order: everyday words before formal ones.
    QStringList result = tiers[Lesson] + tiers[Read] + tiers[Known];
    // For example, 3 lesson words and 4 read words give the 3 lesson words and the first 2 read
    // words.
    result = result.mid(0, kWordsPerCharacter);
    // Only when the lessons were found in the pupil's books is it known
    // what the pupil has not met yet.
    const int wanted = pupil.located ? kMinWordsPerCharacter : kWordsPerCharacter;
    for (const QString &word : std::as_const(tiers[Other])) {
        if (result.size() >= wanted)
            break;
        result.append(word);
    }
    return result;
}

QList<QChar> WordEngine::requestedCharacters(const QStringList &items)
{
    QList<QChar> characters;
    for (const QString &text : items) {
        // Only the first unit of each item counts. Empty items and repeats are skipped.
        if (!text.isEmpty() && isHanUnit(text.at(0)) && !characters.contains(text.at(0)))
            characters.append(text.at(0));
    }
    return characters;
}

QByteArray WordEngine::wordBankJson(const QStringList &characters, const PupilVocabulary &pupil) const
{
    QJsonArray items;
    for (const QChar c : requestedCharacters(characters)) {
        const QStringList words = wordsFor(c, pupil);
        // Characters without words are left out, so the reply may hold fewer items than were
        // requested.
        if (words.isEmpty())
            continue;
        items.append(QJsonObject{{QStringLiteral("生字"), QString(c)},
                                 {QStringLiteral("词汇"), QJsonArray::fromStringList(words)}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("词语"), items}}).toJson(QJsonDocument::Compact);
}

} // namespace bw::server
