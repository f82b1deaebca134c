// What a save of a large book list costs the server: checking the body,
// packing the list, framing the gzip reply, and unpacking it again.

#include "server/BookListBody.h"
#include "server/BookReplyCache.h"
#include "server/PackedBookList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

using namespace bw::server;

// 20 books of 12 units of 10 lessons: about 2.5 MB. Repeated lesson text, as
// the load test's list, or text that varies like real lessons do.
QByteArray bookListBody(bool varied)
{
    // The fixed sentence fills every lesson in the repeated body; the character pool feeds the
    // varied one.
    const QString line = QStringLiteral("小河的水清清的，鱼儿在水里游来游去，岸边的柳树轻轻摆动。");
    const QString characters = QStringLiteral("春夏秋冬山水田火木林森人口耳目手足日月云雨风花草鸟鱼虫天地上下大小多少来去出入");
    // seed starts at 7 on every call, so the varied body comes out the same on every run.
    quint32 seed = 7;
    const auto text = [&] {
        if (!varied)
            return line.repeated(10);
        QString result;
        for (int i = 0; i < 290; ++i) {
            // A linear congruential step that wraps modulo 2^32 in quint32; the bits from 16
            // upward pick a character from the pool.
            seed = seed * 1103515245 + 12345;
            result += characters.at(int((seed >> 16) % characters.size()));
            // A comma follows every 12th character (i = 11, 23, … 287). That gives 24 commas, so
            // each varied text is 314 characters long.
            if (i % 12 == 11)
                result += QStringLiteral("，");
        }
        return result;
    };
    QJsonArray books;
    for (int b = 0; b < 20; ++b) {
        QJsonArray units;
        for (int u = 0; u < 12; ++u) {
            QJsonArray lessons;
            for (int l = 0; l < 10; ++l) {
                lessons.append(QJsonObject{{"id", QStringLiteral("b%1-u%2-l%3").arg(b).arg(u).arg(l)},
                                           {"LessonName", QStringLiteral("%1 课文").arg(u * 10 + l + 1)},
                                           {"Content", text()},
                                           {"ReadingWords", "河 清 鱼 游 岸 柳 摆"},
                                           {"WritingWords", "水 鱼 河 岸"}});
            }
            units.append(QJsonObject{{"UnitName", QStringLiteral("第%1单元").arg(u + 1)}, {"Lessons", lessons}});
        }
        // BooksContent holds the units as compact JSON text, so the body nests serialised JSON
        // inside a string.
        books.append(QJsonObject{{"BooksType", "语文"},
                                 {"BooksName", QStringLiteral("练习册 %1").arg(b + 1)},
                                 {"Remark", ""},
                                 {"BooksContent", QString::fromUtf8(QJsonDocument(units).toJson(QJsonDocument::Compact))}});
    }
    return QJsonDocument(QJsonObject{{"Books", books}}).toJson(QJsonDocument::Compact);
}

// Both bodies are built the first time either is asked for, then reused by every benchmark and
// argument.
const QByteArray &body(bool varied)
{
    static const QByteArray repeated = bookListBody(false);
    static const QByteArray differing = bookListBody(true);
    return varied ? differing : repeated;
}

void BM_CheckSaveBody(benchmark::State &state)
{
    // range(0) of 0 or 1 converts to false or true, selecting the repeated or the varied body.
    const QByteArray &bytes = body(state.range(0));
    for (auto _ : state) {
        const auto list = bookListFromBody(bytes);
        if (!list.ok)
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(list.value.size);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_CheckSaveBody)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PackList(benchmark::State &state)
{
    const QByteArray &bytes = body(state.range(0));
    for (auto _ : state) {
        const PackedBookList packed = packBookList(bytes);
        benchmark::DoNotOptimize(packed.deflated.size());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    // Packs once more outside the timed loop only to report the deflated size as a counter.
    state.counters["packed_bytes"] = double(packBookList(bytes).deflated.size());
}
BENCHMARK(BM_PackList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadyReply(benchmark::State &state)
{
    // Packing happens once, before the loop, so only framing the reply with BookReply::forList is
    // timed. Reading plain() keeps that result from being discarded.
    const PackedBookList packed = packBookList(body(state.range(0)));
    for (auto _ : state) {
        const auto reply = BookReply::forList(1, packed);
        benchmark::DoNotOptimize(reply->plain().size());
    }
}
BENCHMARK(BM_ReadyReply)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
