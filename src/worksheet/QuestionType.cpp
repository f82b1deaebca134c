/*
 * Shared helpers that measure text width in a monospaced layout and find a question's target
 * character within its word.
 */
#include "worksheet/QuestionType.h"

namespace bw {

int displayWidth(const QString &text)
{
    int width = 0;
    for (const QChar ch : text)
        width += ch.unicode() >= 0x2E80 ? 2 : 1;
    return width;
}

qsizetype targetPosition(const WorksheetQuestion &q)
{
    const qsizetype i = q.targetIndex;
    if (i >= 0 && i < q.word.size() && q.word.at(i) == q.target)
        return i;
    return q.word.indexOf(q.target);
}

} // namespace bw
