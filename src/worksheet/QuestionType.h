#pragma once

#include "worksheet/WorksheetTypes.h"

#include <QChar>
#include <QSet>
#include <QString>
#include <QStringList>

namespace bw {

// The blank the pupil writes into: fullwidth parentheses around an
// ideographic space.
inline const QString BLANK_MARK = QStringLiteral(u"\uFF08\u3000\uFF09");

// Width of the text in half-width columns of a monospaced layout: every
// UTF-16 unit at or above U+2E80 (CJK and fullwidth forms) counts twice.
int displayWidth(const QString &text);

// Where the question's target stands in its word: its targetIndex when that
// still points at the target (it may be stale after an edit), else the first
// occurrence; -1 when the word does not contain the target.
qsizetype targetPosition(const WorksheetQuestion &q);

// What a question type gets for one character.
struct QuestionInput {
    QChar character;
    QString pinyin;
    QStringList words;         // usable words for the character, in AI order
    QSet<QString> usedWords;   // words taken by earlier questions
};

// A kind of worksheet question. Besides building questions it renders them
// as text for the exports, so a new type can change the look of both files
// without touching the writers.
class IQuestionType {
public:
    virtual ~IQuestionType() = default;

    // Stable identifier stored in requests and documents.
    virtual QString id() const = 0;
    virtual QString name() const = 0;
    // Builds the question for input.character; false leaves out unchanged.
    virtual bool generate(const QuestionInput &input, WorksheetQuestion &out) const = 0;
    // Small text printed above the blank.
    virtual QString hint(const WorksheetQuestion &q) const = 0;
    // The question text, containing BLANK_MARK where the pupil writes.
    virtual QString stemText(const WorksheetQuestion &q) const = 0;
    // The numbered question for the text export; may span two lines (CR LF).
    virtual QString plainText(const WorksheetQuestion &q, int number) const = 0;
    // The numbered answer line.
    virtual QString answerText(const WorksheetQuestion &q, int number) const = 0;
};

} // namespace bw
