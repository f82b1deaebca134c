// Speed of the offline word engine: loading the built-in list at start, and
// answering one word request of 20 characters (the client's batch size),
// with and without a lesson text as context.

#include "server/WordEngine.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

using bw::server::WordEngine;

namespace {

const WordEngine &engine()
{
    static const WordEngine words = WordEngine::builtIn().value;
    return words;
}

QStringList batch()
{
    const QString chars = QStringLiteral("春雨草花夏夜月亮星听秋风山片手书水石头鱼");
    QStringList list;
    for (const QChar c : chars)
        list.append(QString(c));
    return list;
}

QString lessonText()
{
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("春雨沙沙下，落在小院里。小草喝饱了，探出绿脑袋。秋风吹过山坡，树叶一片一片落下来。");
    return text; // about 1,700 characters, a unit's worth of lessons
}

void BM_LoadBuiltInList(benchmark::State &state)
{
    for (auto _ : state) {
        auto words = WordEngine::builtIn();
        benchmark::DoNotOptimize(words.ok);
    }
}
BENCHMARK(BM_LoadBuiltInList)->Unit(benchmark::kMillisecond);

void BM_WordBank20(benchmark::State &state)
{
    const WordEngine &words = engine();
    const QStringList chars = batch();
    const QString context = state.range(0) ? lessonText() : QString();
    for (auto _ : state)
        benchmark::DoNotOptimize(words.wordBankJson(chars, context));
    state.SetItemsProcessed(state.iterations() * chars.size());
}
BENCHMARK(BM_WordBank20)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
