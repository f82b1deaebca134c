// Reading the account's book list as it comes from the server: 20 books of
// 12 units with 10 lessons each, the size of a family with several pupils.

#include "core/BookJson.h"
#include "net/AccountEndpoints.h"
#include "net/ReplyEnvelope.h"

#include <benchmark/benchmark.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Builds 20 books of 12 units of 10 lessons, 2400 lessons sharing one text (a sentence repeated 4
// times). They are wrapped in an object with status 0, message "ok" and the books' server form
// under data, then written compactly.
QByteArray makeReply()
{
    const QString text = QStringLiteral("春天来了，小草从地下探出头来，柳树发芽了，桃花开了。燕子从南方飞回来了。")
                             .repeated(4);
    QList<bw::Book> books;
    for (int b = 0; b < 20; ++b) {
        bw::Book book;
        book.name = QStringLiteral("语文 %1 年级").arg(b);
        book.remark = QStringLiteral("人教版");
        for (int u = 0; u < 12; ++u) {
            bw::Unit unit;
            unit.id = QStringLiteral("unit-%1-%2").arg(b).arg(u);
            unit.name = QStringLiteral("第%1单元").arg(u + 1);
            for (int l = 0; l < 10; ++l) {
                bw::Lesson lesson;
                lesson.id = QStringLiteral("lesson-%1-%2-%3").arg(b).arg(u).arg(l);
                lesson.name = QStringLiteral("第%1课").arg(l + 1);
                lesson.title = QStringLiteral("春天");
                lesson.content = text;
                lesson.readingWords = QStringLiteral("春 天 来 了 小 草 地 探 头 柳");
                lesson.writingWords = QStringLiteral("春 天 草 头 柳 树");
                lesson.accumulation = QStringLiteral("春回大地 万物复苏 柳绿花红");
                unit.lessons.append(lesson);
            }
            book.units.append(unit);
        }
        books.append(book);
    }
    const QJsonObject reply{{QStringLiteral("status"), 0},
                            {QStringLiteral("message"), QStringLiteral("ok")},
                            {QStringLiteral("data"), bw::booksToServerJson(books)}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// The function-local static builds the reply once, on first use. The building cost therefore stays
// out of every timed loop, and all three benchmarks read the same bytes.
const QByteArray &reply()
{
    static const QByteArray bytes = makeReply();
    return bytes;
}

// Times only the envelope parse; throughput is counted against the whole reply.
void BM_ParseEnvelope(benchmark::State &state)
{
    for (auto _ : state) {
        bw::ReplyEnvelope envelope = bw::parseEnvelope(reply());
        benchmark::DoNotOptimize(envelope);
    }
    state.SetBytesProcessed(state.iterations() * reply().size());
}

void BM_BooksFromServerJson(benchmark::State &state)
{
    // The list is unpacked once, before the loop, so only booksFromServerJson is timed. Its ok
    // flag is not checked here: a failed unpack leaves the value for the parser, and the parse
    // check in the loop reports it.
    const QByteArray list = bw::bookListReply(bw::Result<QByteArray>::success(reply())).value;
    for (auto _ : state) {
        auto books = bw::booksFromServerJson(list);
        // Requiring exactly 20 books confirms the whole list was read, not just that parsing
        // succeeded.
        if (!books.ok || books.value.size() != 20)
            state.SkipWithError("book list did not parse");
        benchmark::DoNotOptimize(books);
    }
    // The rate is counted against the unpacked list, which is smaller than the reply the other two
    // benchmarks count.
    state.SetBytesProcessed(state.iterations() * list.size());
}

// What a refresh does with the reply body: unpack the envelope, pass the
// list on as text, and read the books from it.
void BM_ReplyToBooks(benchmark::State &state)
{
    // Envelope unpacking and book reading are both inside the loop, which is why throughput below
    // is counted against the full reply size.
    for (auto _ : state) {
        const auto list = bw::bookListReply(bw::Result<QByteArray>::success(reply()));
        auto books = bw::booksFromServerJson(list.value);
        if (!books.ok || books.value.size() != 20)
            state.SkipWithError("book list did not parse");
        benchmark::DoNotOptimize(books);
    }
    state.SetBytesProcessed(state.iterations() * reply().size());
    // Records the reply size so the reported rate can be related to the payload.
    state.counters["reply_bytes"] = double(reply().size());
}

} // namespace

BENCHMARK(BM_ParseEnvelope)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BooksFromServerJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplyToBooks)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
