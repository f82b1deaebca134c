// Rendering the application icon at start, and handing it to the kit.
#include "app/startup/Startup.h"
#include "kit/AppIcon.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

using namespace bw;

namespace {

// Times renderAppIcon on its own; DoNotOptimize keeps the returned icon alive so the rendering
// cannot be dropped as unused.
void renderIcon(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(renderAppIcon());
}
BENCHMARK(renderIcon)->Unit(benchmark::kMillisecond);

void renderAndStoreIcon(benchmark::State &state)
{
    for (auto _ : state) {
        // Each pass stores a freshly rendered icon with Panelcraft::setAppIcon and reads it back,
        // so the gap to renderIcon is what handing the icon to the kit adds.
        Panelcraft::setAppIcon(renderAppIcon());
        benchmark::DoNotOptimize(Panelcraft::appIcon());
    }
}
BENCHMARK(renderAndStoreIcon)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform lets QGuiApplication start without a display, which renderAppIcon
    // needs to draw.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
