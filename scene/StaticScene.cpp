#include "StaticScene.h"

#include <array>
#include <string_view>

namespace glimmer {

namespace {
constexpr std::string_view kTreeOutline =
    "C 10 F 30 L 10 F 30 L 12 F 40 L 18 F 40 L 20 F 50 L 24 F 60 L 326 E 60 L 24 E 50 L 20 E 40 L 18 "
    "E 40 L 12 E 30 L 10 E 30";
constexpr std::string_view kPotOutline = "C 12 R 50 D 8 F 20 L 90 E 20 U 8";
constexpr std::string_view kYellowStar = "C 14 TA -29 U 31 TA -150 U 31 TA 60 U 35 TA -90 U 33 TA 119 U 37";
constexpr std::string_view kWhiteStar = "C 15 TA -29 U 31 TA -150 U 31 TA 60 U 35 TA -90 U 33 TA 119 U 37";

struct Seed {
    Coord x;
    Coord y;
};

// One seed in each of the six regions the star's outline closes.
constexpr std::array<Seed, 6> kStarSeeds{{{308, 43}, {307, 34}, {333, 43}, {333, 34}, {320, 37}, {320, 30}}};

constexpr int kSky = 3;
constexpr int kPotFilling = 4;
constexpr int kTrunk = 6;
constexpr int kTreeLine = 10;
constexpr int kPotLine = 12;
// The white star's start point is plotted in 24, which the colour rule turns into white.
constexpr int kWhiteStartPoint = 24;
}  // namespace

void drawStaticScene(Screen& screen) {
    // The tree and the pot are traced before any star: the star leaves the tracer turned.
    screen.plotPoint(320, 40, kTreeLine);
    screen.tracePath(kTreeOutline);
    screen.floodFill(20, 20, kSky, kTreeLine);
    screen.fillBox(300, 291, 340, 310, kTrunk);
    screen.plotPoint(295, 310, kPotLine);
    screen.tracePath(kPotOutline);
    screen.floodFill(300, 315, kPotFilling, kPotLine);
    drawStar(screen, kYellow);
}

void drawStar(Screen& screen, int colour) {
    const bool white = colour == kWhite;
    screen.plotPoint(301, 50, white ? kWhiteStartPoint : kYellow);
    screen.tracePath(white ? kWhiteStar : kYellowStar);
    for (const Seed& seed : kStarSeeds) {
        screen.floodFill(seed.x, seed.y, colour, colour);
    }
}

}  // namespace glimmer
