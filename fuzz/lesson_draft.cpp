// The vision model's answer for a lesson, as UTF-8 text and as raw UTF-16
// (the first byte chooses), turned into a lesson draft.

#include "FuzzSupport.h"

#include "ai/LessonDraftParser.h"
#include "ai/WordBankParser.h"

using namespace bw;

namespace {

bool isCharList(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool wantHan = i % 2 == 0;
        if (wantHan ? !isHan(text.at(i)) : text.at(i) != QLatin1Char(' '))
            return false;
    }
    return text.isEmpty() || text.size() % 2 == 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Result<LessonOcrDraft> draft = parseLessonDraft(fuzz::answerText(data, size));
    if (!draft.ok)
        return 0;
    const LessonOcrDraft &lesson = draft.value;
    fuzz::require(!lesson.name.contains(QLatin1Char('\n')) && !lesson.title.contains(QLatin1Char('\n')),
                  "name and title are single lines");
    fuzz::require(isCharList(lesson.readingWords) && isCharList(lesson.writingWords),
                  "character lists are Han characters separated by single spaces");
    fuzz::require(!lesson.content.contains(QLatin1Char('\r')), "content has line feeds only");
    return 0;
}
