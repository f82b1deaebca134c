// Four 12-megapixel phone photos in the lesson dialog: how long queueing them
// (decoding the previews) and recognising them (preparing the uploads, then
// a local scripted server's answer) take, and the longest time the window's
// event loop was held up meanwhile (longest_stall_ms, measured with a 5 ms
// heartbeat timer). The window must stay responsive: the stall is the
// figure to watch, not the total.

#include "ai/LessonOcrService.h"
#include "net/ApiClient.h"
#include "ui/management/LessonDialog.h"

#include "TestImages.h"
#include "support/HttpTestServer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

QTemporaryDir *g_dir = nullptr;
QStringList g_photos;

void makePhotos()
{
    g_dir = new QTemporaryDir;
    for (int i = 0; i < 4; ++i) {
        const QString path = g_dir->filePath(QStringLiteral("photo%1.jpg").arg(i));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bw::test::encodeForTest(bw::test::photoLikeImage(4000, 3000, 7 + i), "jpeg", 92));
        g_photos.append(path);
    }
    std::printf("Photos: 4 x 4000 x 3000 JPEG, %.1f MB each\n", QFile(g_photos.first()).size() / 1e6);
}

// Turns the event loop until `done`, timing it and the longest gap between
// heartbeats.
struct Watch {
    double totalMs = 0;
    double longestStallMs = 0;
};

Watch runUntil(const std::function<bool()> &done)
{
    QElapsedTimer total;
    QElapsedTimer sinceBeat;
    double longest = 0;
    QTimer heartbeat;
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceBeat.nsecsElapsed() / 1e6);
        sinceBeat.restart();
    });
    total.start();
    sinceBeat.start();
    heartbeat.start();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return {total.nsecsElapsed() / 1e6, longest};
}

void BM_FourLargePhotos(benchmark::State &state)
{
    bw::test::HttpTestServer server;
    server.listen();
    server.setRoute("*", "/AI/v2/GetServiceModel",
                    bw::test::HttpReply::json(
                        R"([{"name":"svc","modelInfos":[{"name":"v","priceRate":0,"isViewer":true}]}])"));
    const QString lesson = QStringLiteral(R"({"name":"1 春天","content":"春天来了。"})");
    server.setRoute("POST", "/AI/v2/Chat",
                    bw::test::HttpReply::json(
                        QJsonDocument(QJsonObject{{"Success", true}, {"Message", lesson}}).toJson()));
    bw::ApiClient api(server.baseUrl());
    bw::LessonOcrService ocr(&api, nullptr);

    Watch queue;
    Watch recognise;
    for (auto _ : state) {
        bw::LessonDialog dialog(&ocr, nullptr, nullptr);
        dialog.show();
        auto *status = dialog.findChild<QLabel *>(QStringLiteral("lessonOcrPageStatus"));
        dialog.addImageFiles(g_photos);
        queue = runUntil([&] { return status->text().startsWith(QStringLiteral("已添加")); });

        auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("lessonNameEdit"));
        dialog.findChild<QPushButton *>(QStringLiteral("lessonOcrStartButton"))->click();
        recognise = runUntil([&] { return !name->text().isEmpty(); });
        state.SetIterationTime((queue.totalMs + recognise.totalMs) / 1000);
    }
    state.counters["queue_ms"] = queue.totalMs;
    state.counters["queue_longest_stall_ms"] = queue.longestStallMs;
    state.counters["recognise_ms"] = recognise.totalMs;
    state.counters["recognise_longest_stall_ms"] = recognise.longestStallMs;
}
BENCHMARK(BM_FourLargePhotos)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    makePhotos();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_dir;
    return 0;
}
