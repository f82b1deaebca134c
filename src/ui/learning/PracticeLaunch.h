#pragma once

#include "core/Scope.h"
#include "ui/learning/PracticeRun.h"

#include <QString>

namespace bw {

struct AppContext;
class PageStack;

// The titles the practice pages are pushed with: "听写 · ", "识字 · " or
// "辨认全部字 · " followed by the scope's title.
QString dictationTitle(const Scope &scope);
QString recognitionTitle(const Scope &scope, CharacterSource source);

// Push a new practice page on the scope onto the stack.
void openDictation(AppContext *context, PageStack *stack, const Scope &scope);
void openRecognition(AppContext *context, PageStack *stack, const Scope &scope,
                     CharacterSource source);

} // namespace bw
