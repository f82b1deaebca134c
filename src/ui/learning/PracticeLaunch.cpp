/*
 * Builds the titles of the practice pages and pushes new dictation or recognition pages onto the
 * page stack under those titles, so every caller gets the same naming.
 */
#include "ui/learning/PracticeLaunch.h"

#include "ui/PageStack.h"
#include "ui/learning/DictationPage.h"
#include "ui/learning/RecognitionPage.h"

namespace bw {

QString dictationTitle(const Scope &scope)
{
    return QStringLiteral("听写 · ") + scope.title;
}

QString recognitionTitle(const Scope &scope, CharacterSource source)
{
    // Only the whole-text source has its own prefix. The reading and writing sources both get the
    // recognition prefix.
    const QString prefix = source == CharacterSource::Text ? QStringLiteral("辨认全部字 · ")
                                                           : QStringLiteral("识字 · ");
    return prefix + scope.title;
}

void openDictation(AppContext *context, PageStack *stack, const Scope &scope)
{
    stack->push(new DictationPage(context, stack, scope), dictationTitle(scope));
}

void openRecognition(AppContext *context, PageStack *stack, const Scope &scope,
                     CharacterSource source)
{
    stack->push(new RecognitionPage(context, stack, scope, source),
                recognitionTitle(scope, source));
}

} // namespace bw
