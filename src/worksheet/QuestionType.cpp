#include "worksheet/QuestionType.h"

namespace bw {

int displayWidth(const QString &text)
{
    int width = 0;
    for (const QChar ch : text)
        width += ch.unicode() >= 0x2E80 ? 2 : 1;
    return width;
}

} // namespace bw
