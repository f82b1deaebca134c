// PracticeRun::next over a whole book's worth of characters.

#include "ui/learning/PracticeRun.h"

#include <benchmark/benchmark.h>

using namespace bw;

namespace {

// Characters are consecutive code points from U+4E00, so every character in the scope is distinct:
// 300 or 3000 of them.
Scope scopeOf(int characters)
{
    Scope scope;
    for (int i = 0; i < characters; ++i)
        scope.writingChars.append(QChar(char16_t(0x4E00 + i)));
    return scope;
}

// Each character gets two words, the character followed by 子 and 大 followed by the character.
AiWordBank wordsFor(const Scope &scope)
{
    AiWordBank bank;
    for (const QChar c : scope.writingChars)
        bank.words.insert(c, {QString(c) + QStringLiteral("子"), QStringLiteral("大") + c});
    return bank;
}

// range(0) is the character count and range(1) switches words on. ArgsProduct runs all four pairs.
// The run is reset once only, so successive iterations keep stepping the same run, and the current
// prompt is read after each step.
void BM_PracticeRunNext(benchmark::State &state)
{
    const Scope scope = scopeOf(int(state.range(0)));
    const bool useWords = state.range(1) != 0;
    PracticeRun run;
    run.reset(scope, useWords ? wordsFor(scope) : AiWordBank{}, useWords, CharacterSource::Writing, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(run.next());
        benchmark::DoNotOptimize(run.current().prompt.constData());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PracticeRunNext)
    ->ArgsProduct({{300, 3000}, {0, 1}})
    ->ArgNames({"chars", "words"})
    ->Unit(benchmark::kMicrosecond);

// Times reset alone on 3000 characters with words.
void BM_PracticeRunReset(benchmark::State &state)
{
    const Scope scope = scopeOf(3000);
    const AiWordBank bank = wordsFor(scope);
    PracticeRun run;
    for (auto _ : state)
        run.reset(scope, bank, true, CharacterSource::Writing, 1);
}
BENCHMARK(BM_PracticeRunReset)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
