/*
 * Checks the arithmetic that fits a 4:3 picture into a window, chooses the size of the first
 * window and maps window pixels back to raster pixels. Tables of worked sizes pin the rounding,
 * and two sweeps then check properties over many sizes: the first window leaves no bars, and the
 * axis mapping has neither gaps nor overlaps.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "platform/window/WindowPictureLayout.h"
#include "screen/Screen.h"
#include "support/CaseName.h"

namespace glimmer {

// Both printers stand in glimmer itself, since argument-dependent lookup from gtest would not look
// into the unnamed namespace for them. A rectangle reads like 800x600+100+0.
void PrintTo(const PixelRect& rect, std::ostream* out) {
    *out << rect.widthPx << "x" << rect.heightPx << "+" << rect.x << "+" << rect.y;
}

void PrintTo(const WindowSize& size, std::ostream* out) {
    *out << size.widthPx << "x" << size.heightPx;
}

namespace {

struct LetterboxCase {
    const char* name;
    WindowSize window;
    PixelRect picture;
    SharpFactor sharp;
};

class Letterbox : public testing::TestWithParam<LetterboxCase> {};

TEST_P(Letterbox, CentresTheLargestFourByThreePicture) {
    EXPECT_EQ(letterbox(GetParam().window), GetParam().picture);
    // Takes the expected picture, not the one just computed, so a wrong letterbox does not also
    // upset this check.
    EXPECT_EQ(sharpFactor(GetParam().picture), GetParam().sharp);
}

// Sizes round down. Wide: 600 * 4 / 3 = 800, and half of the 200 spare columns gives x = 100.
// OddPixels: 641 * 3 / 4 = 480, and the one spare row halves to y = 0. Tiny ends with a height of
// 0, for which the factor must still be 1 by 1.
INSTANTIATE_TEST_SUITE_P(PictureLayout, Letterbox,
                         testing::Values(LetterboxCase{"Default", {1280, 960}, {0, 0, 1280, 960}, {2, 3}},
                                         LetterboxCase{"Wide", {1000, 600}, {100, 0, 800, 600}, {1, 2}},
                                         LetterboxCase{"Tall", {640, 1000}, {0, 260, 640, 480}, {1, 1}},
                                         LetterboxCase{"FullHd", {1920, 1080}, {240, 0, 1440, 1080}, {2, 3}},
                                         LetterboxCase{"OddPixels", {641, 481}, {0, 0, 641, 480}, {1, 1}},
                                         LetterboxCase{"Tiny", {3, 1}, {1, 0, 1, 0}, {1, 1}}),
                         test::CaseName{});

struct FirstSizeCase {
    const char* name;
    WindowSize usable;
    double scale;
    WindowSize expected;
};

class FirstWindow : public testing::TestWithParam<FirstSizeCase> {};

TEST_P(FirstWindow, IsTwiceTheMonitorAtTheDesktopsScaleUpToWhatFits) {
    EXPECT_EQ(defaultWindowSize(GetParam().usable, GetParam().scale), GetParam().expected);
}

// Where room is short the answer is the largest exact 4:3 size in whole pixels: 740 rows hold 246
// threes, hence 984x738. With room it is 1280x960 times the scale, so 0.5 gives 640x480. TooSmall
// gets the smallest window although that exceeds the area.
INSTANTIATE_TEST_SUITE_P(PictureLayout, FirstWindow,
                         testing::Values(FirstSizeCase{"RoomAt96Dpi", {1920, 1040}, 1.0, {1280, 960}},
                                         FirstSizeCase{"JustRoom", {1280, 960}, 1.0, {1280, 960}},
                                         FirstSizeCase{"Laptop1366x740", {1366, 740}, 1.0, {984, 738}},
                                         FirstSizeCase{"Small800x480", {800, 480}, 1.0, {640, 480}},
                                         FirstSizeCase{"IcewmOn800x480", {566, 424}, 1.0, {564, 423}},
                                         FirstSizeCase{"Uhd192Dpi", {3840, 2112}, 2.0, {2560, 1920}},
                                         FirstSizeCase{"Uhd144Dpi", {3840, 2112}, 1.5, {1920, 1440}},
                                         FirstSizeCase{
                                             "Qhd192DpiFitsWhatItCan", {2560, 1392}, 2.0, {1856, 1392}},
                                         FirstSizeCase{"Uhd72Dpi", {3840, 2112}, 0.75, {960, 720}},
                                         FirstSizeCase{"TooSmall", {200, 100}, 1.0, kSmallestWindowSize},
                                         FirstSizeCase{"TooSmallAtHalfScale", {3840, 2112}, 0.5, {640, 480}}),
                         test::CaseName{});

// On any screen and at any scale the picture fills the first window to the last pixel: a bar of a
// pixel beside it is the fault this guards against.
TEST(PictureLayout, ThePictureFillsTheFirstWindowExactly) {
    for (const double scale : {1.0, 1.25, 1.5, 2.0, 3.0}) {
        // Steps of 7 take the height through every remainder of 3 and 4, where rounding could
        // differ. Starting at 320 keeps the area above the smallest window, which would otherwise
        // break the two limits below.
        for (int height = 320; height <= 2160; height += 7) {
            // From a square area, where the width is the limit, past the exact 4:3 width and one
            // pixel more, to areas limited by their height.
            for (const int width : {height, height * 4 / 3, height * 4 / 3 + 1, height * 2, 3840}) {
                const WindowSize size = defaultWindowSize({width, height}, scale);
                ASSERT_EQ(letterbox(size), (PixelRect{0, 0, size.widthPx, size.heightPx}))
                    << "at " << width << "x" << height << ", scale " << scale;
                ASSERT_LE(size.widthPx, width);
                ASSERT_LE(size.heightPx, height);
            }
        }
    }
}

// Every window pixel shows exactly one raster pixel, and firstTargetOf finds where each begins.
TEST(PictureLayout, AxisScaleTilesTheTargetWithoutGapsOrOverlaps) {
    for (const int source : {kScreenWidthPx, kScreenHeightPx}) {
        for (const int target : {1, 200, 349, 350, 351, 480, 699, 960, 1080, 2160}) {
            const AxisScale scale(source, target);
            EXPECT_EQ(scale.firstTargetOf(0), 0);
            // One past the last raster pixel must map to the end of the target, because the loop
            // below asks for shown + 1 even at the last pixel.
            EXPECT_EQ(scale.firstTargetOf(source), target);
            for (int t = 0; t < target; ++t) {
                const int shown = scale.sourceOf(t);
                // Together the two checks say that t lies in the half-open run of the raster pixel
                // it shows. On a target smaller than the source some raster pixels have an empty
                // run and are never shown.
                ASSERT_LE(scale.firstTargetOf(shown), t) << source << " onto " << target << " at " << t;
                ASSERT_GT(scale.firstTargetOf(shown + 1), t) << source << " onto " << target << " at " << t;
            }
        }
    }
}

}  // namespace
}  // namespace glimmer
