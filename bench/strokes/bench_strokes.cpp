// The stroke data and the stroke matcher: opening the compiled-in data,
// decoding a character, judging one written stroke (the target: well under
// 1 ms), and the matcher's acceptance rate over 300 common characters.
#include "StrokeSamples.h"

#include "strokes/CharacterWriting.h"
#include "strokes/StrokeLibrary.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

using namespace bw;
using namespace bw::test;

namespace {

// What the first use costs: finding the resource and checking the index.
void openLibrary(benchmark::State &state)
{
    for (auto _ : state) {
        StrokeLibrary library;
        benchmark::DoNotOptimize(library.load().ok);
    }
}
BENCHMARK(openLibrary)->Unit(benchmark::kMicrosecond);

void decodeCharacter(benchmark::State &state)
{
    const StrokeLibrary library;
    const char32_t character = state.range(0) ? U'赢' : U'一';
    for (auto _ : state)
        benchmark::DoNotOptimize(library.find(character));
}
BENCHMARK(decodeCharacter)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One written stroke judged against the expected stroke and the strokes
// after it: the first stroke of 赢 (16 to compare with) is the most work.
void judgeStroke(benchmark::State &state)
{
    const StrokeLibrary library;
    const CharacterStrokes strokes = *library.find(U'赢');
    StrokeSamples samples(7);
    const QPolygonF written = samples.written(strokes.medians[0], samples.placement());
    const CharacterWriting fresh(strokes);
    for (auto _ : state) {
        CharacterWriting writing = fresh;
        benchmark::DoNotOptimize(writing.addStroke(written));
    }
}
BENCHMARK(judgeStroke)->Unit(benchmark::kMicrosecond);

// Not a timing: every stroke of the 300 most frequent characters written as
// a person would, and at every stroke four wrong ones. Reports the rates.
void acceptanceRate(benchmark::State &state)
{
    const StrokeLibrary library;
    const QString characters = commonCharacters();
    MatchTally tally;
    for (auto _ : state) {
        tally = {};
        StrokeSamples samples(2024);
        for (int i = 0; i < characters.size(); ++i)
            tallyCharacter(*library.find(characters.mid(i, 1)),
                           *library.find(characters.mid((i + 7) % characters.size(), 1)), samples,
                           tally);
    }
    state.counters["right_accepted_pct"] = 100.0 * tally.rightAccepted / tally.rightTried;
    state.counters["wrong_refused_pct"] = 100.0 * tally.wrongRefused / tally.wrongTried;
    state.counters["right_strokes"] = tally.rightTried;
    state.counters["wrong_strokes"] = tally.wrongTried;
    if (std::getenv("BW_SHOW_MISJUDGED")) {
        for (const QString &failure : tally.failures)
            std::fprintf(stderr, "%s\n", qPrintable(failure));
    }
}
BENCHMARK(acceptanceRate)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
