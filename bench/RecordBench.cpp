// Recording the animation: one twinkle pass with every pause a frame moment (four frames), the
// comparison of a frame against the last one alone, and the GIF frames of a pass's changes made
// alone (the weighing of the ways of writing unchanged pixels). The GIF goes to an unnamed
// temporary file that never takes its name.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "bench/StillMachine.h"
#include "platform/picture/SeenRaster.h"
#include "platform/record/FrameChanges.h"
#include "platform/record/GifFrameEncoder.h"
#include "platform/record/Recorder.h"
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
constexpr int kFramesPerPass = 4;  // one at each pause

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
    state.SetItemsProcessed(state.iterations() * kFramesPerPass);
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

// Keeps the change that each pause shows.
class ChangeLog final : public PauseObserver {
public:
    void stood(const Screen& screen, std::chrono::milliseconds /*length*/) override {
        if (std::optional<ColourFrame> change = m_changes.changesFor(screen, paletteRgb(screen.palette()))) {
            changes.push_back(std::move(*change));
        }
    }

    std::vector<ColourFrame> changes;

private:
    FrameChanges m_changes;
};

// The changes of a pass found once, then made into GIF frames over and over.
void gifFramesOfAPass(benchmark::State& state) {
    RecordedMachine bench;
    ChangeLog log;
    Pacer logged(bench.shown);
    logged.observe(log);
    logged.attach(bench.screen);
    log.stood(bench.screen, kPause);  // the whole first picture
    runTwinkleCycle(bench.screen, bench.random, bench.scene, logged, kPause);
    const std::vector<ColourFrame>& pass = log.changes;
    const ColourTable global = globalColoursFor({&pass.front()}, paletteRgb(bench.screen.palette()));
    for (auto _ : state) {
        for (std::size_t frame = 1; frame < pass.size(); ++frame) {
            benchmark::DoNotOptimize(gifFrameOf(pass[frame], global).indices.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pass.size() - 1));
}
BENCHMARK(gifFramesOfAPass)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace glimmer

BENCHMARK_MAIN();
