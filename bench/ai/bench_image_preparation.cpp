// Preparing a phone photo for the vision model: a 4032 x 3024 JPEG of a
// textbook page (about 4 MB), decoded at the bounded size and encoded under
// the per-picture limit. ImageMagick's equivalent reduction runs in the same
// program as the reference:
//   convert -define jpeg:size=2200x2200 in.jpg -resize 2200x2200 -quality 90 out.jpg
// Each run also reports the peak resident size of one preparation in a fresh
// process (peak_MB, and growth_MB above that process's size before the call)
// and of one convert process (child_peak_MB). The program ends with the time
// ratio of the two.

#include "ai/ImagePreparation.h"

#include "TestImages.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

QTemporaryDir *g_dir = nullptr;
QString g_photoPath;
double g_prepareSeconds = 0;
double g_convertSeconds = 0;

long statusKilobytes(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    }
    return -1;
}

void makePhoto()
{
    g_dir = new QTemporaryDir;
    g_photoPath = g_dir->filePath(QStringLiteral("page.jpg"));
    const QByteArray bytes =
        bw::test::encodeForTest(bw::test::photoLikeImage(4032, 3024), "jpeg", 90);
    QFile file(g_photoPath);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    std::printf("Photo: 4032 x 3024, %.2f MB\n", bytes.size() / 1e6);
}

// Runs prepareImage once in a fresh copy of this program, so that nothing
// this process did before can hide or inflate the peak. Answers the peak
// resident size of that process and its growth during the call, in kB.
bool measurePrepareInChild(long &peakKb, long &growthKb)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--prepare-once"), g_photoPath});
    if (!child.waitForFinished(60000) || child.exitCode() != 0)
        return false;
    const QList<QByteArray> numbers = child.readAllStandardOutput().trimmed().split(' ');
    if (numbers.size() != 2)
        return false;
    const long resting = numbers[0].toLong();
    peakKb = numbers[1].toLong();
    growthKb = peakKb - resting;
    return true;
}

int prepareOnce(const QString &path)
{
    const long resting = statusKilobytes("VmRSS");
    const bw::Result<bw::PreparedImage> prepared = bw::prepareImage({path, {}, {}});
    std::printf("%ld %ld\n", resting, statusKilobytes("VmHWM"));
    return prepared.ok ? 0 : 1;
}

void BM_PrepareImage(benchmark::State &state)
{
    const bw::LessonOcrSource source{g_photoPath, {}, {}};
    qsizetype outputBytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const bw::Result<bw::PreparedImage> prepared = bw::prepareImage(source);
        if (!prepared.ok) {
            state.SkipWithError("prepareImage failed");
            break;
        }
        outputBytes = prepared.value.bytes.size();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    g_prepareSeconds = elapsed.count() / double(state.iterations());
    long peakKb = 0;
    long growthKb = 0;
    if (!measurePrepareInChild(peakKb, growthKb)) {
        state.SkipWithError("measuring the peak memory failed");
        return;
    }
    state.counters["peak_MB"] = peakKb / 1024.0;
    state.counters["growth_MB"] = growthKb / 1024.0;
    state.counters["out_MB"] = outputBytes / 1e6;
}

void runConvert(benchmark::State &state, bool singleThread)
{
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty()) {
        state.SkipWithError("ImageMagick's convert is not installed");
        return;
    }
    const QString output = g_dir->filePath(QStringLiteral("magick.jpg"));
    const QStringList arguments{QStringLiteral("-define"), QStringLiteral("jpeg:size=2200x2200"),
                                g_photoPath, QStringLiteral("-resize"),
                                QStringLiteral("2200x2200"), QStringLiteral("-quality"),
                                QStringLiteral("90"), output};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        QProcess process;
        if (singleThread) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("MAGICK_THREAD_LIMIT"), QStringLiteral("1"));
            process.setProcessEnvironment(environment);
        }
        process.start(convert, arguments);
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            state.SkipWithError("convert failed");
            break;
        }
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!singleThread)
        g_convertSeconds = elapsed.count() / double(state.iterations());
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    state.counters["child_peak_MB"] = children.ru_maxrss / 1024.0;
    state.counters["out_MB"] = QFile(output).size() / 1e6;
}

void BM_ImageMagickConvert(benchmark::State &state)
{
    runConvert(state, false);
}

void BM_ImageMagickConvertOneThread(benchmark::State &state)
{
    runConvert(state, true);
}

} // namespace

BENCHMARK(BM_PrepareImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageMagickConvert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageMagickConvertOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--prepare-once")
        return prepareOnce(QString::fromLocal8Bit(argv[2]));
    benchmark::Initialize(&argc, argv);
    makePhoto();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_prepareSeconds > 0 && g_convertSeconds > 0) {
        std::printf("prepareImage / ImageMagick time ratio: %.2f\n",
                    g_prepareSeconds / g_convertSeconds);
    }
    delete g_dir;
    return 0;
}
