// Loading the shipped pinyin table and the word readings laid over it, and
// reading characters and words with them.
#include "app/PinyinTable.h"
#include "app/WordPinyin.h"

#include <QFile>
#include <QStringList>

#include <benchmark/benchmark.h>

using namespace bw;

namespace {

const QString kTablePath = QStringLiteral(":/pinyin/pinyin.tsv");

// The 1,000 most frequent words of the server's word engine: what word banks
// and dictation prompts are made of.
QStringList thousandWords()
{
    QFile file(QStringLiteral(BW_WORD_LIST));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList words;
    while (!file.atEnd() && words.size() < 1000) {
        const QString line = QString::fromUtf8(file.readLine());
        if (!line.startsWith(u'#'))
            words.append(line.section(u'\t', 0, 0).trimmed());
    }
    return words;
}

void loadTable(benchmark::State &state)
{
    for (auto _ : state) {
        PinyinTable table(kTablePath);
        benchmark::DoNotOptimize(table.load());
    }
}
BENCHMARK(loadTable)->Unit(benchmark::kMillisecond);

void lookUp(benchmark::State &state)
{
    PinyinTable table(kTablePath);
    table.load();
    const QString text = QStringLiteral("春眠不觉晓处处闻啼鸟夜来风雨声花落知多少");
    for (auto _ : state) {
        for (const QChar ch : text)
            benchmark::DoNotOptimize(table.pinyin(ch));
    }
    state.SetItemsProcessed(state.iterations() * text.size());
}
BENCHMARK(lookUp);

// What the application context pays at start-up: the word file is read later.
void createWordPinyin(benchmark::State &state)
{
    PinyinTable table(kTablePath);
    table.load();
    for (auto _ : state) {
        WordPinyin words(&table);
        benchmark::DoNotOptimize(words.isLoaded());
    }
}
BENCHMARK(createWordPinyin);

// Reading the word file, on the first word read.
void loadWordPinyin(benchmark::State &state)
{
    PinyinTable table(kTablePath);
    table.load();
    for (auto _ : state) {
        WordPinyin words(&table);
        benchmark::DoNotOptimize(words.load());
    }
}
BENCHMARK(loadWordPinyin)->Unit(benchmark::kMillisecond);

void readThousandWords(benchmark::State &state)
{
    PinyinTable table(kTablePath);
    table.load();
    const WordPinyin words(&table);
    words.load();
    const QStringList list = thousandWords();
    if (list.size() != 1000) {
        state.SkipWithError("word list missing");
        return;
    }
    for (auto _ : state) {
        for (const QString &word : list)
            benchmark::DoNotOptimize(words.readings(word));
    }
    state.SetItemsProcessed(state.iterations() * list.size());
}
BENCHMARK(readThousandWords)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
