// Offline recognition of one lesson page, as the built-in service "本地识别"
// does it for each picture: decoding the picture, reading it with Tesseract
// (chi_sim) and arranging the lines into the lesson. Three pictures of the
// same page: a clean scan, a phone picture stored sideways with an EXIF
// orientation, and a photographed-looking one. Each run reports the share
// of the text's characters read correctly (content_accuracy) and whether
// the title came out exactly (title_exact).

#include "server/LessonLayout.h"
#include "server/PagePicture.h"
#include "server/TesseractPageReader.h"

#include "LessonPages.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QJsonDocument>

#include <cstdio>

using namespace bw;
using namespace bw::server;

namespace {

std::unique_ptr<TesseractPageReader> g_reader;

enum class Picture { Clean, Sideways, Photographed };

EncodedPicture pictureOf(Picture kind)
{
    const QImage page = test::renderLessonPage(test::rainyPathLesson());
    switch (kind) {
    case Picture::Clean: return {test::encodeForTest(page, "png"), PictureFormat::Png};
    case Picture::Sideways: return {test::sidewaysJpegWithOrientation(page), PictureFormat::Jpeg};
    case Picture::Photographed:
        return {test::encodeForTest(test::photographed(page), "jpeg", 80), PictureFormat::Jpeg};
    }
    return {};
}

void readPage(benchmark::State &state, Picture kind)
{
    const EncodedPicture picture = pictureOf(kind);
    const QString expected = test::rainyPathLesson().paragraphs.join(QString());
    LessonText lesson;
    for (auto _ : state) {
        const auto grey = pagePicture(picture);
        const auto page = g_reader->read(grey.value);
        lesson = arrangeLesson({page.value});
        benchmark::DoNotOptimize(lesson);
    }
    QString content = lesson.content;
    content.remove(QLatin1Char('\n'));
    state.counters["content_accuracy"] = test::characterAccuracy(expected, content);
    state.counters["title_exact"] = lesson.title == test::rainyPathTitle() ? 1 : 0;
    if (qEnvironmentVariableIsSet("BW_SHOW_LESSON")) {
        std::printf("%s\n", QJsonDocument(lesson.toJson()).toJson().constData());
    }
}

} // namespace

BENCHMARK_CAPTURE(readPage, clean, Picture::Clean)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(readPage, exif_rotated, Picture::Sideways)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(readPage, photographed, Picture::Photographed)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    auto reader = TesseractPageReader::create({}, 60000);
    if (!reader.ok) {
        std::fprintf(stderr, "%s\n", qPrintable(reader.error.message));
        return 1;
    }
    g_reader = std::move(reader.value);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_reader.reset();
    return 0;
}
