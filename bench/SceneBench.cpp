// The scene on a display that only keeps the picture in memory: the whole static picture, and one
// twinkle pass with no real pauses.

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>

#include "bench/StillMachine.h"
#include "scene/Driver.h"
#include "scene/Pacer.h"
#include "scene/StaticScene.h"
#include "scene/Twinkle.h"
#include "screen/Screen.h"
#include "services/FixedClock.h"
#include "services/Platform.h"
#include "services/Random.h"

namespace glimmer {
namespace {

using bench::MemoryDisplay;
using bench::NoKeys;
using bench::NoOutput;

// Members are initialised from top to bottom, so the display, keys, clock and output must stay
// above the machine, pacer and screen that are built from them.
struct BenchMachine {
    MemoryDisplay display;
    NoKeys keys;
    FixedClock clock{LocalTime{12, 34, 56, 78}};
    NoOutput output;
    Machine machine{display, keys, clock, output, false, false, std::chrono::milliseconds{0}, {}};
    Pacer pacer{display};
    Screen screen{display};
};

void staticScene(benchmark::State& state) {
    BenchMachine bench;
    // Mode and colours are set once, before the loop, so their cost stays out of the timing.
    bench.screen.setScreenMode(9);
    bench.screen.setColours(10, 2);
    for (auto _ : state) {
        // The clearing is timed along with the drawing, and it makes each iteration start from a
        // cleared screen instead of the picture the last one left.
        bench.screen.clearScreen();
        drawStaticScene(bench.screen);
        benchmark::DoNotOptimize(bench.screen.raster().data());
    }
}
BENCHMARK(staticScene)->Unit(benchmark::kMicrosecond);

void twinklePass(benchmark::State& state) {
    BenchMachine bench;
    RandomGenerator random;
    SceneState scene;
    // The opening picture is drawn untimed. The same screen, generator and scene state then serve
    // all the passes, so a pass starts where the one before it ended.
    startScene(bench.screen, bench.machine, random, scene);
    for (auto _ : state) {
        runTwinkleCycle(bench.screen, random, scene, bench.pacer, std::chrono::milliseconds{0});
        benchmark::DoNotOptimize(bench.screen.raster().data());
    }
}
BENCHMARK(twinklePass)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace glimmer

BENCHMARK_MAIN();
