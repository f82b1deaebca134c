// Building the question and answer DOCX of a worksheet, exporting all four
// files, and the same two documents built with python-docx for reference.
//
//   bench_worksheet_docx [--benchmark_filter=...]

#include "worksheet/DocxWriter.h"
#include "worksheet/FillBlankType.h"
#include "worksheet/QuestionTypeRegistry.h"
#include "worksheet/WorksheetExport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace bw;

namespace {

// The same questions as the Python reference builds.
WorksheetDocument document(int n)
{
    // Question i uses the two consecutive code points starting at U+4E00 + 2i, so no two questions
    // share a character; for i = 1 the word is U+4E02 U+4E03, and with n = 500 the last code point
    // is U+4E00 + 999 = U+4FE7.
    WorksheetDocument d;
    d.scopeLabel = QStringLiteral("一年级上册");
    d.classLabels = {QStringLiteral("会写字"), QStringLiteral("会认字")};
    d.typeId = QStringLiteral("fill-blank");
    d.typeName = QStringLiteral("填字");
    d.createdAt = QDateTime::currentDateTime();
    for (int i = 0; i < n; ++i) {
        const QChar a(char16_t(0x4E00 + 2 * i));
        const QChar b(char16_t(0x4E01 + 2 * i));
        WorksheetQuestion q;
        q.word = QString(a) + b;
        // Odd questions blank the second character and even ones the first, and targetIndex always
        // names the position of target in word.
        q.target = i % 2 ? b : a;
        q.targetIndex = i % 2;
        q.pinyin = QStringLiteral("pīn");
        q.answer = QString(q.target);
        d.questions.append(q);
    }
    d.questionCount = n;
    return d;
}

// Wall-clock mean of one false build plus one true build over repeats rounds, in seconds; for
// example 20 rounds taking 0.4 s in total give 0.02 s per pair.
double oursSecondsPerPair(const WorksheetDocument &d, int repeats)
{
    const FillBlankType type;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < repeats; ++i) {
        // The false and true builds are the ones BM_QuestionAndAnswerDocx names questions and
        // answers.
        benchmark::DoNotOptimize(DocxWriter::build(d, type, false));
        benchmark::DoNotOptimize(DocxWriter::build(d, type, true));
    }
    return timer.nsecsElapsed() / 1e9 / repeats;
}

void BM_QuestionAndAnswerDocx(benchmark::State &state)
{
    const WorksheetDocument d = document(int(state.range(0)));
    const FillBlankType type;
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray questions = DocxWriter::build(d, type, false);
        const QByteArray answers = DocxWriter::build(d, type, true);
        // Summed over every iteration so that SetBytesProcessed reports output bytes per second
        // for the pair.
        bytes += questions.size() + answers.size();
        benchmark::DoNotOptimize(questions.constData());
        benchmark::DoNotOptimize(answers.constData());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_QuestionAndAnswerDocx)->Arg(5)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_ExportFourFiles(benchmark::State &state)
{
    const WorksheetDocument d = document(int(state.range(0)));
    QuestionTypeRegistry types;
    types.registerType(std::make_unique<FillBlankType>());
    // Created once, so every iteration exports into the same folder, which QTemporaryDir removes
    // when it goes out of scope.
    QTemporaryDir dir;
    for (auto _ : state) {
        const Result<void> r = exportWorksheetFiles(d, types, dir.path());
        if (!r.ok)
            state.SkipWithError(qPrintable(r.error.message));
    }
}
BENCHMARK(BM_ExportFourFiles)->Arg(5)->Arg(500)->Unit(benchmark::kMillisecond);

// python-docx builds the same pair; its mean time per pair is measured
// inside the interpreter (start-up and imports excluded) and compared with
// ours in the same run.
void BM_PythonDocxReference(benchmark::State &state)
{
    const int n = int(state.range(0));
    // Passed to the script as its second argument, the number of pairs it averages over.
    constexpr int kRepeats = 5;
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(BW_BENCH_WORKSHEET_DIR "/python_docx_reference.py"),
                      QString::number(n), QString::number(kRepeats)});
        // Waits at most 600000 ms; a timeout, a failed start or a non-zero exit skips the
        // benchmark instead of reporting a time.
        if (!python.waitForFinished(600000) || python.exitCode() != 0) {
            state.SkipWithError("python-docx reference failed (is python3-docx installed?)");
            return;
        }
        // The script's standard output is read as seconds per pair and becomes the iteration's
        // manual time.
        const double reference = python.readAllStandardOutput().trimmed().toDouble();
        state.SetIterationTime(reference);
        // Our side is timed in the same iteration, on a fresh document of the same size, averaged
        // over 20 pairs.
        const double ours = oursSecondsPerPair(document(n), 20);
        state.counters["python_docx_ms"] = reference * 1e3;
        state.counters["ours_ms"] = ours * 1e3;
        // A ratio above 1 means python-docx is slower than ours; a zero from our timing gives 0
        // instead of a division by zero.
        state.counters["ratio"] = ours > 0 ? reference / ours : 0;
    }
}
// Iterations(1) because each iteration starts a Python process, and UseManualTime makes the
// reported time python-docx's own.
BENCHMARK(BM_PythonDocxReference)->Arg(500)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
