// The word bank's hot paths: reading one batch's answer (20 characters with
// five words each, fenced and followed by a remark, as models like to answer),
// reading long answers whose JSON broke off through the pattern fallback,
// and answering a 500-character scope from the disk cache.

#include "ai/WordBankParser.h"
#include "ai/WordBankService.h"
#include "app/AppLogger.h"
#include "net/ApiClient.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>

namespace {

QString hanRun(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text.append(QChar(char16_t(0x5C00 + i)));
    return text;
}

QStringList wordsFor(QChar ch)
{
    const QString c(ch);
    return {c + QStringLiteral("天"), QStringLiteral("春") + c, c + QStringLiteral("花"),
            QStringLiteral("小") + c, c + QStringLiteral("子")};
}

QString twentyCharacterReply()
{
    QJsonArray items;
    for (const QChar ch : hanRun(20)) {
        items.append(QJsonObject{{QStringLiteral("生字"), QString(ch)},
                                 {QStringLiteral("词汇"), QJsonArray::fromStringList(wordsFor(ch))}});
    }
    const QJsonDocument document(QJsonObject{{QStringLiteral("词语"), items}});
    return QStringLiteral("```json\n") + QString::fromUtf8(document.toJson())
           + QStringLiteral("```\n以上词语均为常用词，适合小学生。");
}

void BM_ParseWordBankReply(benchmark::State &state)
{
    const QString reply = twentyCharacterReply();
    for (auto _ : state) {
        bw::Result<bw::AiWordBank> bank = bw::parseWordBankReply(reply);
        benchmark::DoNotOptimize(bank);
        if (!bank.ok || bank.value.size() != 20)
            state.SkipWithError("parse failed");
    }
    state.SetBytesProcessed(state.iterations() * reply.size() * 2);
}

// {"词语":[{"生字":"…","词汇":["…天","春…"]}, … — cut off before it closes,
// so that every entry is read by the pattern fallback.
QString brokenOffReply(int entries)
{
    QString text = QStringLiteral("{\"词语\":[");
    for (int i = 0; i < entries; ++i) {
        const QString ch(QChar(char16_t(0x4E00 + i % 20000)));
        text += QStringLiteral("{\"生字\":\"%1\",\"词汇\":[\"%1天\",\"春%1\"]},").arg(ch);
    }
    return text;
}

void BM_WordListFallback(benchmark::State &state)
{
    const int entries = int(state.range(0));
    const QString reply = brokenOffReply(entries);
    for (auto _ : state) {
        bw::Result<bw::AiWordBank> bank = bw::parseWordBankReply(reply);
        benchmark::DoNotOptimize(bank);
        if (!bank.ok || bank.value.size() != std::min(entries, 20000))
            state.SkipWithError("fallback lost entries");
    }
    state.SetItemsProcessed(state.iterations() * entries);
}

// "生字":"春","词汇":["春风", … over and over, one closing "]" at the end: every
// list opens inside the brackets of the one before.
void BM_WordListsOpenedInsideLists(benchmark::State &state)
{
    const QString reply = QStringLiteral(R"("生字":"春","词汇":["春风",)").repeated(int(state.range(0)))
                          + QStringLiteral(R"("春天"])");
    for (auto _ : state) {
        bw::Result<bw::AiWordBank> bank = bw::parseWordBankReply(reply);
        benchmark::DoNotOptimize(bank);
        if (!bank.ok)
            state.SkipWithError("no words");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WordBankCacheHit(benchmark::State &state)
{
    QTemporaryDir dir;
    bw::ApiClient api(QStringLiteral("http://127.0.0.1:9/")); // never reached on a hit
    bw::AppLogger logger(dir.path());
    bw::WordBankService service(&api, dir.filePath(QStringLiteral("cache")), nullptr);
    service.setLogger(&logger);

    bw::Scope scope;
    scope.writingChars = hanRun(500);
    scope.lessonsJson = QStringLiteral("春天来了，小草从地下探出头来，柳树发芽了。").repeated(200);
    bw::AiWordBank bank;
    for (const QChar ch : scope.writingChars)
        bank.words.insert(ch, wordsFor(ch));
    service.saveCache(bw::WordBankService::cacheKey(scope, {}, {}), bank);

    int hits = 0;
    for (auto _ : state) {
        service.buildWordBank(scope, [&hits](bw::Result<bw::AiWordBank> result) {
            hits += result.ok && result.value.size() == 500;
        });
    }
    if (hits != state.iterations())
        state.SkipWithError("not answered from the cache");
}

} // namespace

BENCHMARK(BM_ParseWordBankReply)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WordListFallback)->Arg(1000)->Arg(64000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordListsOpenedInsideLists)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordBankCacheHit)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
