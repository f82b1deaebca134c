// Writing and reading back a book of 12 units × 10 lessons in the local
// document form and in the server form.
#include "core/BookJson.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

using namespace bw;

namespace {

// 12 units of 10 lessons make 120 lessons. Every lesson carries the same texts, so each round trip
// works on the same sizeable, fixed book.
Book largeBook()
{
    Book book;
    book.name = QStringLiteral("三年级下册");
    book.remark = QStringLiteral("基准测试用书");
    for (int u = 0; u < 12; ++u) {
        Unit unit;
        unit.id = QStringLiteral("unit-%1").arg(u);
        unit.name = QStringLiteral("第%1单元").arg(u + 1);
        for (int l = 0; l < 10; ++l) {
            Lesson lesson;
            lesson.id = QStringLiteral("lesson-%1-%2").arg(u).arg(l);
            lesson.name = QStringLiteral("第%1课").arg(l + 1);
            lesson.title = QStringLiteral("春天的小河");
            // One sentence repeated 12 times gives each lesson a content body many times longer
            // than its other fields.
            lesson.content = QStringLiteral("小河弯弯，流过青青的草地，流过开满野花的山坡。").repeated(12);
            lesson.readingWords = QStringLiteral("弯 流 青 草 野 花 坡 岸 柳 燕");
            lesson.writingWords = QStringLiteral("河 草 花 山 坡 春 天 柳");
            lesson.accumulation = QStringLiteral("春风又绿江南岸。");
            unit.lessons.append(lesson);
        }
        book.units.append(unit);
    }
    return book;
}

// Each iteration writes the book in the local form and parses the bytes back. bytes sums the
// written size over all iterations, so the reported rate refers to the written text.
void localForm(benchmark::State &state)
{
    const Book book = largeBook();
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray json = bookToLocalJson(book);
        Result<Book> back = bookFromLocalJson(json);
        // Only the ok flag is kept; the parsed book is not compared with the original.
        benchmark::DoNotOptimize(back.ok);
        bytes += json.size();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(localForm)->Unit(benchmark::kMillisecond);

void serverForm(benchmark::State &state)
{
    const QList<Book> books{largeBook()};
    qint64 bytes = 0;
    for (auto _ : state) {
        // booksToServerJson yields a JSON value, so turning it into compact bytes is part of this
        // timing, unlike the local form, whose writer already returns bytes.
        const QByteArray json = QJsonDocument(booksToServerJson(books)).toJson(QJsonDocument::Compact);
        Result<QList<Book>> back = booksFromServerJson(json);
        benchmark::DoNotOptimize(back.ok);
        bytes += json.size();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(serverForm)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
