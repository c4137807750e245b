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
#include "platform/record/RecordingDisplay.h"
#include "scene/Driver.h"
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
    RecordingDisplay recorder{shown, std::filesystem::temp_directory_path() / "glimmer-bench-unwritten.gif"};
    NoKeys keys;
    FixedClock clock{LocalTime{12, 34, 56, 78}};
    NoOutput output;
    Machine machine{recorder, keys, clock, output, false, false, kPause};
    Screen screen{recorder};
    RandomGenerator random;
    SceneState scene;

    RecordedMachine() {
        recorder.attach(screen);
        startScene(screen, machine, random, scene);
    }
};

// Every pause of the pass compares the picture with the last frame and encodes what changed.
void recordedTwinklePass(benchmark::State& state) {
    RecordedMachine bench;
    for (auto _ : state) {
        runTwinkleCycle(bench.screen, bench.random, bench.scene, bench.recorder, kPause);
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
    runTwinkleCycle(bench.screen, bench.random, bench.scene, bench.shown, kPause);
    const DirtyRect whole{0, 0, kScreenWidthPx - 1, kScreenHeightPx - 1};
    for (auto _ : state) {
        benchmark::DoNotOptimize(seen.compare(bench.screen, whole).data());
    }
}
BENCHMARK(frameComparison)->Unit(benchmark::kMicrosecond);

// Keeps the change that each pause shows.
class ChangeLog final : public Display {
public:
    explicit ChangeLog(const Screen& screen) : m_screen(screen) {}
    bool canShowMode9() override { return true; }
    void screenChanged() override {}
    void present() override {}
    void pause(std::chrono::milliseconds /*length*/) override {
        if (std::optional<ColourFrame> change =
                m_changes.changesFor(m_screen, paletteRgb(m_screen.palette()))) {
            changes.push_back(std::move(*change));
        }
    }
    void handBack() override {}

    std::vector<ColourFrame> changes;

private:
    const Screen& m_screen;
    FrameChanges m_changes;
};

// The changes of a pass found once, then made into GIF frames over and over.
void gifFramesOfAPass(benchmark::State& state) {
    RecordedMachine bench;
    ChangeLog log(bench.screen);
    log.pause(kPause);  // the whole first picture
    runTwinkleCycle(bench.screen, bench.random, bench.scene, log, kPause);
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
