#pragma once

#include "ai/AiWordBank.h"
#include "core/Scope.h"

#include <QChar>
#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <random>
#include <vector>

namespace bw {

// Which character string of the scope a run practises.
enum class CharacterSource : int {
    Writing = 0, // writingChars
    Reading = 1, // readingChars
    Text = 2,    // textChars
};

// What the practice page shows right now.
struct PracticeItem {
    bool valid = false;     // an item has been drawn
    QString prompt;         // a word containing the target, or the target alone
    QChar target;
    int targetIndex = 0;    // first position of the target in prompt
    bool revealed = false;  // the answer has been shown
};

// Decides which character comes next in a practice run and, for dictation,
// which word presents it. The draw is weighted: the character just shown
// never comes straight back (unless it is the only one), and characters grow
// more likely the longer they have not been drawn.
class PracticeRun {
public:
    PracticeRun();

    // Loads the characters of the chosen string of the scope and starts a new
    // run without an item. A seed of 0 asks for a random one.
    void reset(const Scope &scope, const AiWordBank &wordBank, bool useWords,
               CharacterSource source, quint32 seed = 0);

    // Draws the next character and builds the new item; false (and no valid
    // item) when the run has no characters.
    bool next();

    // Marks the current item as revealed; does nothing before the first draw.
    void reveal();

    const PracticeItem &current() const { return m_item; }
    const QList<QChar> &characters() const { return m_characters; }
    // The draw weight of c; 0 for a character outside the run.
    int weight(QChar c) const;
    bool usesWords() const { return m_useWords; }
    const AiWordBank &wordBank() const { return m_wordBank; }

private:
    qsizetype drawIndex();
    void updateWeights(qsizetype drawn);
    QString promptFor(QChar c);

    AiWordBank m_wordBank;
    bool m_useWords = true;
    QList<QChar> m_characters;
    // Weights run parallel to m_characters; m_index maps a character to its
    // position, so a draw is one pass over a plain array.
    std::vector<int> m_weights;
    QHash<QChar, qsizetype> m_index;
    std::mt19937 m_random;
    PracticeItem m_item;
};

} // namespace bw
