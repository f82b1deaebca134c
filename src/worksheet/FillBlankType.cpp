/*
 * Implements the fill-in-the-character question. generate picks a word-bank word that contains the
 * target character. The rendering methods replace that character with BLANK_MARK and put the
 * pinyin above it: through hint and stemText for the .docx writer, and through plainText for the
 * text export.
 */
#include "worksheet/FillBlankType.h"

#include "ai/WordBankParser.h"

#include <algorithm>

namespace bw {

namespace {

bool allHan(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar ch) { return isHan(ch); });
}

} // namespace

QString FillBlankType::id() const
{
    return QStringLiteral("fill-blank");
}

QString FillBlankType::name() const
{
    return QStringLiteral("填字");
}

bool FillBlankType::generate(const QuestionInput &input, WorksheetQuestion &out) const
{
    const QChar c = input.character;
    for (const QString &candidate : input.words) {
        const QString word = candidate.trimmed();
        // Candidates are tried in order. The first one that, once trimmed, has at least two units,
        // contains the character, is made only of characters isHan accepts and was not used by an
        // earlier question wins.
        if (word.size() < 2 || word == QString(c) || !word.contains(c) || !allHan(word)
            || input.usedWords.contains(word))
            continue;
        out.word = word;
        out.target = c;
        out.targetIndex = int(word.indexOf(c));
        out.pinyin = input.pinyin;
        out.answer = QString(c);
        return true;
    }
    return false;
}

QString FillBlankType::hint(const WorksheetQuestion &q) const
{
    return q.pinyin;
}

QString FillBlankType::stemText(const WorksheetQuestion &q) const
{
    const qsizetype i = targetPosition(q);
    if (i < 0)
        return q.word;
    return q.word.left(i) + BLANK_MARK + q.word.mid(i + 1);
}

QString FillBlankType::plainText(const WorksheetQuestion &q, int number) const
{
    const QString prefix = QString::number(number) + QStringLiteral(". ");
    const QString stem = stemText(q);
    const QString pinyin = hint(q);
    const qsizetype blank = stem.indexOf(BLANK_MARK);
    if (blank < 0 || pinyin.isEmpty())
        return prefix + stem;

    // Centre the pinyin, in half-width columns, over the middle of the blank.
    int pad = displayWidth(BLANK_MARK) / 2 + displayWidth(stem.left(blank)) + displayWidth(prefix)
        - displayWidth(pinyin) / 2;
    // Example: prefix "3. " is 3 columns, the blank comes first with 0 columns before it and is 6
    // columns wide, and pinyin "ni" is 2 columns. That gives pad = 3 + 0 + 3 − 1 = 5, which
    // centres the pinyin on the blank. A long pinyin can make pad negative, so it is clamped to
    // zero.
    pad = std::max(pad, 0);
    return QString(pad, QLatin1Char(' ')) + pinyin + QStringLiteral("\r\n") + prefix + stem;
}

QString FillBlankType::answerText(const WorksheetQuestion &q, int number) const
{
    // The answer is followed by the whole word in fullwidth parentheses.
    return QString::number(number) + QStringLiteral(". ") + q.answer + QStringLiteral(u"\uFF08")
        + q.word + QStringLiteral(u"\uFF09");
}

} // namespace bw
