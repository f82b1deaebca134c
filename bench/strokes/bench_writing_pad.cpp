// The writing pad while the pen moves: one pen movement with the repaint it
// asks for (only the pixels around the newest segment), against repainting
// the whole pad, on a pad of 600 pixels with eight strokes of 赢 written.
// Runs on the offscreen platform.
#include "strokes/StrokeLibrary.h"
#include "strokes/StrokeMatcher.h"
#include "ui/strokes/WritingPad.h"

#include <QApplication>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace bw;

namespace {

void send(WritingPad &pad, QEvent::Type type, const QPointF &at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, pad.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&pad, &event);
}

// A pad with the first eight strokes of 赢 written, the pen down.
struct PadWithStrokes {
    WritingPad pad;
    PadWithStrokes()
    {
        pad.resize(600, 600);
        pad.show();
        const CharacterStrokes strokes = *StrokeLibrary::builtIn().find(U'赢');
        pad.setCharacter(strokes);
        for (int i = 0; i < 8; ++i) {
            const QPolygonF line = resampleStroke(strokes.medians[i], 20);
            send(pad, QEvent::MouseButtonPress, pad.toWidget(line.first()), Qt::LeftButton);
            for (const QPointF &point : line)
                send(pad, QEvent::MouseMove, pad.toWidget(point), Qt::LeftButton);
            send(pad, QEvent::MouseButtonRelease, pad.toWidget(line.last()), Qt::NoButton);
        }
        QCoreApplication::processEvents();
        send(pad, QEvent::MouseButtonPress, QPointF(300, 300), Qt::LeftButton);
    }
};

// The pen's path: a circle, two pixels a step, so it never ends.
QPointF penAt(int step)
{
    const qreal angle = step * 2.0 / 150;
    return QPointF(300 + 150 * std::cos(angle), 300 + 150 * std::sin(angle));
}

void penMove(benchmark::State &state)
{
    PadWithStrokes fixture;
    int step = 0;
    qint64 area = 0;
    for (auto _ : state) {
        send(fixture.pad, QEvent::MouseMove, penAt(++step), Qt::LeftButton);
        fixture.pad.repaint(fixture.pad.lastUpdateArea());
        area += qint64(fixture.pad.lastUpdateArea().width()) * fixture.pad.lastUpdateArea().height();
    }
    state.counters["repainted_px"] = double(area) / state.iterations();
}
BENCHMARK(penMove)->Unit(benchmark::kMicrosecond);

void wholePadRepaint(benchmark::State &state)
{
    PadWithStrokes fixture;
    int step = 0;
    for (auto _ : state) {
        send(fixture.pad, QEvent::MouseMove, penAt(++step), Qt::LeftButton);
        fixture.pad.repaint();
    }
    state.counters["repainted_px"] = 600.0 * 600.0;
}
BENCHMARK(wholePadRepaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
