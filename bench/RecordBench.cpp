// Recording the animation: one twinkle pass with every pause a frame moment, and the comparison of
// a frame against the last one alone. The GIF goes to an unnamed temporary file that never takes
// its name.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/picture/SeenRaster.h"
#include "platform/record/RecordingDisplay.h"
#include "bench/StillMachine.h"
#include "scene/Driver.h"
#include "scene/Pacer.h"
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

constexpr std::chrono::milliseconds kPause{250};

struct RecordedMachine {
    MemoryDisplay shown;
    Recorder recorder{std::filesystem::temp_directory_path() / "glimmer-bench-unwritten.gif"};
    NoKeys keys;
    FixedClock clock{LocalTime{12, 34, 56, 78}};
    NoOutput output;
    Machine machine{shown, keys, clock, output, false, false, kPause, {}};
    Pacer shownOnly{shown};
    Pacer recorded{shown};
    Screen screen{shown};
    RandomGenerator random;
    SceneState scene;

    RecordedMachine() {
        recorded.observe(recorder);
        recorded.attach(screen);
        startScene(screen, machine, random, scene);
    }
};

// Every pause of the pass compares the picture with the last frame and encodes what changed.
void recordedTwinklePass(benchmark::State& state) {
    RecordedMachine bench;
    for (auto _ : state) {
        runTwinkleCycle(bench.screen, bench.random, bench.scene, bench.recorded, kPause);
        benchmark::DoNotOptimize(bench.screen.raster().data());
    }
}
BENCHMARK(recordedTwinklePass)->Unit(benchmark::kMicrosecond);

// The frame comparison alone, as a pass leaves the picture: a handful of lights changed.
void frameComparison(benchmark::State& state) {
    RecordedMachine bench;
    SeenRaster seen;
    seen.seeWhole(bench.screen);
    runTwinkleCycle(bench.screen, bench.random, bench.scene, bench.shownOnly, kPause);
    const DirtyRect whole{0, 0, kScreenWidthPx - 1, kScreenHeightPx - 1};
    for (auto _ : state) {
        benchmark::DoNotOptimize(seen.compare(bench.screen, whole).data());
    }
}
BENCHMARK(frameComparison)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace glimmer

BENCHMARK_MAIN();
