// Where a window of the program's own goes on common screens: the whole frame inside the usable
// area (the screen less its panels), the picture's window as large as that allows.

#include <gtest/gtest.h>

#include "platform/window/WindowPlacement.h"
#include "support/CaseName.h"

namespace glimmer {
namespace {

// The usable area is in root coordinates and need not begin at 0,0; expected is the size of the
// inner window, without its frame.
struct ScreenCase {
    const char* name;
    PixelRect usable;
    FrameExtents frame;
    double scale;
    WindowSize expected;
};

class PlacedInside : public testing::TestWithParam<ScreenCase> {};

TEST_P(PlacedInside, TheWholeFrameLiesInTheUsableArea) {
    const ScreenCase& screen = GetParam();
    // The rectangle returned excludes the frame, so the frame is added back on each side before
    // comparing with the area. The position is only bounded, not fixed, which leaves placeInside
    // free to centre or not.
    const PixelRect inner = placeInside(screen.usable, screen.frame, screen.scale);
    EXPECT_EQ(inner.widthPx, screen.expected.widthPx);
    EXPECT_EQ(inner.heightPx, screen.expected.heightPx);
    EXPECT_GE(inner.x - screen.frame.left, screen.usable.x);
    EXPECT_GE(inner.y - screen.frame.top, screen.usable.y);
    EXPECT_LE(inner.x + inner.widthPx + screen.frame.right, screen.usable.x + screen.usable.widthPx);
    EXPECT_LE(inner.y + inner.heightPx + screen.frame.bottom, screen.usable.y + screen.usable.heightPx);
}

// The last two figures are the rows above and below: they take 25 rows here and 34 in the next.
constexpr FrameExtents kOpenbox{1, 1, 20, 5};
constexpr FrameExtents kXfwm4{5, 5, 29, 5};

// The netbook has 570 - 25 = 545 rows for the picture; the largest multiple of 3 is 543, and 543 *
// 4 / 3 = 724. PanelAbove and secondMonitor keep a size but move the origin, so a placement that
// ignored usable.x or usable.y would fail.
INSTANTIATE_TEST_SUITE_P(
    CommonScreens, PlacedInside,
    testing::Values(ScreenCase{"netbook1024x600PanelBelow", {0, 0, 1024, 570}, kOpenbox, 1.0, {724, 543}},
                    ScreenCase{"laptop1366x768PanelBelow", {0, 0, 1366, 738}, kXfwm4, 1.0, {936, 702}},
                    ScreenCase{"laptop1366x768PanelAbove", {0, 30, 1366, 738}, kXfwm4, 1.0, {936, 702}},
                    ScreenCase{"laptop1280x800", {0, 0, 1280, 800}, kXfwm4, 1.0, {1020, 765}},
                    ScreenCase{"laptop1440x900", {0, 0, 1440, 900}, kOpenbox, 1.0, {1164, 873}},
                    ScreenCase{"laptop1600x900", {0, 0, 1600, 900}, kGuessedFrame, 1.0, {1136, 852}},
                    ScreenCase{
                        "secondMonitorBesideTheFirst", {1920, 0, 1920, 1050}, kXfwm4, 1.0, {1280, 960}},
                    ScreenCase{"noWindowManager", {0, 0, 1280, 1024}, FrameExtents{}, 1.0, {1280, 960}},
                    ScreenCase{"small800x480PanelBelow", {0, 0, 800, 450}, kOpenbox, 1.0, {564, 423}},
                    ScreenCase{"uhd3840x2160At192Dpi", {0, 0, 3840, 2130}, kXfwm4, 2.0, {2560, 1920}},
                    ScreenCase{"uhd3840x2160At288Dpi", {0, 0, 3840, 2130}, kXfwm4, 3.0, {2792, 2094}}),
    test::CaseName{});

// The smallest window overruns 300x200 to the right and below, so only the left and top edges are
// checked: the frame's title bar must stay on the screen.
TEST(PlacedInside, AScreenTooSmallStillGetsTheSmallestWindow) {
    const PixelRect inner = placeInside(PixelRect{0, 0, 300, 200}, kOpenbox, 1.0);
    EXPECT_EQ(inner.widthPx, 320);
    EXPECT_EQ(inner.heightPx, 240);
    EXPECT_GE(inner.x, kOpenbox.left);
    EXPECT_GE(inner.y, kOpenbox.top);
}

}  // namespace
}  // namespace glimmer
