// Loading the shipped pinyin table, and looking characters up in it.
#include "app/PinyinTable.h"

#include <benchmark/benchmark.h>

using namespace bw;

namespace {

void loadTable(benchmark::State &state)
{
    for (auto _ : state) {
        PinyinTable table(QStringLiteral(":/pinyin/pinyin.tsv"));
        benchmark::DoNotOptimize(table.load());
    }
}
BENCHMARK(loadTable)->Unit(benchmark::kMillisecond);

void lookUp(benchmark::State &state)
{
    PinyinTable table(QStringLiteral(":/pinyin/pinyin.tsv"));
    table.load();
    const QString text = QStringLiteral("春眠不觉晓处处闻啼鸟夜来风雨声花落知多少");
    for (auto _ : state) {
        for (const QChar ch : text)
            benchmark::DoNotOptimize(table.pinyin(ch));
    }
    state.SetItemsProcessed(state.iterations() * text.size());
}
BENCHMARK(lookUp);

} // namespace

BENCHMARK_MAIN();
