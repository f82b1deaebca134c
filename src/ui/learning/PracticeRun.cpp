/*
 * Chooses the characters for a drill. reset loads the unique Han characters of one of the scope's
 * strings, gives each a weight of 1 and seeds the generator. Each next draws an index with
 * probability proportional to its weight, then raises every weight by three and zeroes the drawn
 * one. As a result, the last character cannot repeat and characters that have waited longer gain
 * chances. A hash maps each character to its slot in the parallel weight array. When words are
 * enabled, the prompt is a random bank word containing the character; otherwise it is the
 * character alone.
 */
#include "ui/learning/PracticeRun.h"

#include "core/TextbookText.h"
#include "worksheet/SeededShuffle.h"

#include <QRandomGenerator64>

#include <numeric>

namespace bw {

namespace {

// Weight added to every character that was not drawn.
constexpr int kWeightGrowth = 3;

// Writing, and any value not listed, falls through to writingChars.
const QString &sourceString(const Scope &scope, CharacterSource source)
{
    switch (source) {
    case CharacterSource::Reading: return scope.readingChars;
    case CharacterSource::Text: return scope.textChars;
    case CharacterSource::Writing: break;
    }
    return scope.writingChars;
}

// A uniform value in 0 … bound − 1 for any positive bound.
quint64 uniformBelow64(std::mt19937 &random, quint64 bound)
{
    // Bounds that fit in 32 bits go to uniformBelow; larger ones use a 64-bit distribution over 0
    // to bound − 1.
    if (bound <= 0xFFFFFFFFu)
        return uniformBelow(random, quint32(bound));
    std::uniform_int_distribution<quint64> wide(0, bound - 1);
    return wide(random);
}

} // namespace

PracticeRun::PracticeRun()
    : m_random(std::random_device{}())
{
}

void PracticeRun::reset(const Scope &scope, const AiWordBank &wordBank, bool useWords,
                        CharacterSource source, quint32 seed)
{
    m_wordBank = wordBank;
    m_useWords = useWords;
    m_item = PracticeItem{};
    m_characters.clear();
    m_weights.clear();
    m_index.clear();

    // Each character's slot is recorded as it is appended, so m_index gives its position in both
    // m_characters and m_weights.
    const QString characters = uniqueHan(sourceString(scope, source));
    m_characters.reserve(characters.size());
    m_weights.reserve(size_t(characters.size()));
    for (const QChar c : characters) {
        m_index.insert(c, m_characters.size());
        m_characters.append(c);
        m_weights.push_back(1);
    }

    // A zero seed is replaced by a random 64-bit value truncated to 32 bits. A nonzero seed gives
    // a repeatable sequence of draws.
    if (seed == 0)
        seed = quint32(QRandomGenerator64::global()->generate64());
    m_random.seed(seed);
}

bool PracticeRun::next()
{
    // The item is cleared first, so a run with no characters leaves no valid item.
    m_item = PracticeItem{};
    if (m_characters.isEmpty())
        return false;

    const qsizetype drawn = drawIndex();
    updateWeights(drawn);

    const QChar c = m_characters.at(drawn);
    m_item.valid = true;
    m_item.target = c;
    m_item.prompt = promptFor(c);
    m_item.targetIndex = int(m_item.prompt.indexOf(c));
    // If the character is not found in the prompt, the prompt falls back to the character alone at
    // index 0, so targetIndex is never negative.
    if (m_item.targetIndex < 0) {
        m_item.prompt = QString(c);
        m_item.targetIndex = 0;
    }
    return true;
}

void PracticeRun::reveal()
{
    if (m_item.valid)
        m_item.revealed = true;
}

int PracticeRun::weight(QChar c) const
{
    const auto it = m_index.constFind(c);
    return it == m_index.cend() ? 0 : m_weights[size_t(*it)];
}

qsizetype PracticeRun::drawIndex()
{
    // Example: weights {0,4,4} total 8, and remaining is drawn from 1 to 8. Slot 0 subtracts
    // nothing, so it can never hit. Draws 1–4 reach zero or below at slot 1, and draws 5–8 at slot
    // 2.
    qint64 total = std::accumulate(m_weights.cbegin(), m_weights.cend(), qint64(0));
    // A total of zero or less resets every weight to 1, giving a uniform draw.
    if (total <= 0) {
        std::fill(m_weights.begin(), m_weights.end(), 1);
        total = qint64(m_weights.size());
    }

    qint64 remaining = qint64(uniformBelow64(m_random, quint64(total))) + 1;
    for (size_t i = 0; i < m_weights.size(); ++i) {
        remaining -= m_weights[i];
        if (remaining <= 0)
            return qsizetype(i);
    }
    // Reached only if the loop never brings remaining to zero; the last index is returned.
    return m_characters.size() - 1;
}

void PracticeRun::updateWeights(qsizetype drawn)
{
    // A lone character keeps weight 1 so it can be drawn every time; zeroing it would send each
    // draw through the reset path.
    if (m_weights.size() == 1) {
        m_weights[0] = 1;
        return;
    }
    for (int &w : m_weights)
        w += kWeightGrowth;
    // Example: with weights {1,1,1}, drawing slot 0 gives {0,4,4}; drawing slot 2 next gives
    // {3,7,0}.
    m_weights[size_t(drawn)] = 0;
}

QString PracticeRun::promptFor(QChar c)
{
    if (m_useWords) {
        const auto it = m_wordBank.words.constFind(c);
        if (it != m_wordBank.words.cend() && !it->isEmpty()) {
            // A word is chosen uniformly from the character's list. An empty word, or one that
            // lacks the character, falls back to the character alone.
            const QString &word = it->at(qsizetype(uniformBelow(m_random, quint32(it->size()))));
            if (!word.isEmpty() && word.contains(c))
                return word;
        }
    }
    return QString(c);
}

} // namespace bw
