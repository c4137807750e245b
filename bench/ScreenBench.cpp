// The screen operations the picture leans on, measured beside a plain memset of the raster: the
// fills should stay within a small multiple of writing every pixel once.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "screen/Screen.h"

namespace glimmer {
namespace {

constexpr std::string_view kTreePath =
    "C 10 F 30 L 10 F 30 L 12 F 40 L 18 F 40 L 20 F 50 L 24 F 60 L 326 E 60 L 24 E 50 L 20 E 40 "
    "L 18 E 40 L 12 E 30 L 10 E 30";
constexpr std::string_view kStarPath = "C 14 TA -29 U 31 TA -150 U 31 TA 60 U 35 TA -90 U 33 TA 119 U 37";
constexpr std::int64_t kRasterBytes = std::int64_t{kScreenWidthPx} * kScreenHeightPx;
constexpr std::int64_t kSkyPixels = 184130;

class NullDisplay final : public ScreenDisplay {
public:
    bool canShowMode9() override { return true; }
    void screenChanged() override {}
};

struct GraphicsScreen {
    NullDisplay display;
    Screen screen{display};
    GraphicsScreen() { screen.setScreenMode(kGraphicsMode); }
};

// Two paints that take turns: each fill meets a region wholly of the other attribute, so every
// iteration does the work of the first fill on a fresh outline without redrawing anything.
constexpr int kPaints[2] = {3, 5};

void rasterMemset(benchmark::State& state) {
    std::vector<std::uint8_t> raster(static_cast<std::size_t>(kRasterBytes));
    int turn = 0;
    for (auto _ : state) {
        std::memset(raster.data(), kPaints[turn], raster.size());
        benchmark::DoNotOptimize(raster.data());
        benchmark::ClobberMemory();
        turn ^= 1;
    }
    state.SetBytesProcessed(state.iterations() * kRasterBytes);
}
BENCHMARK(rasterMemset);

void skyFill(benchmark::State& state) {
    GraphicsScreen graphics;
    Screen& screen = graphics.screen;
    screen.plotPoint(320, 40, 10);
    screen.tracePath(kTreePath);
    int turn = 0;
    for (auto _ : state) {
        screen.floodFill(20, 20, kPaints[turn], 10);
        benchmark::ClobberMemory();
        turn ^= 1;
    }
    state.SetItemsProcessed(state.iterations() * kSkyPixels);
}
BENCHMARK(skyFill);

void emptyScreenFill(benchmark::State& state) {
    GraphicsScreen graphics;
    Screen& screen = graphics.screen;
    int turn = 0;
    for (auto _ : state) {
        screen.floodFill(639, 349, kPaints[turn], 10);
        benchmark::ClobberMemory();
        turn ^= 1;
    }
    state.SetItemsProcessed(state.iterations() * kRasterBytes);
}
BENCHMARK(emptyScreenFill);

void traceStar(benchmark::State& state) {
    GraphicsScreen graphics;
    Screen& screen = graphics.screen;
    for (auto _ : state) {
        screen.plotPoint(301, 50, 14);
        screen.tracePath(kStarPath);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(traceStar);

void printOneCell(benchmark::State& state) {
    GraphicsScreen graphics;
    Screen& screen = graphics.screen;
    for (auto _ : state) {
        screen.moveCursor(10, 40);
        screen.printText("*");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(printOneCell);

}  // namespace
}  // namespace glimmer

BENCHMARK_MAIN();
