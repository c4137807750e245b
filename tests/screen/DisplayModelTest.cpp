/*
 * Pins the state rules of Screen: what entering the mode sets, what a clear resets or keeps, which
 * colour arguments are accepted, and when the display is told of a change. The tests drive a
 * Screen on a fake display that counts change notices, either already in graphics mode or still
 * without it. Refused calls are checked for their error number and also for the state they must
 * leave alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "screen/RuntimeError.h"
#include "screen/Screen.h"
#include "support/CaseName.h"
#include "support/FakeDisplay.h"

namespace glimmer {
namespace {

using test::FakeDisplay;
using test::GraphicsScreen;

using test::raisedNumber;

TEST(DisplayModel, EnteringTheModeSetsUpTheWholeState) {
    GraphicsScreen g;
    const Screen& screen = g.screen;
    EXPECT_TRUE(screen.inGraphicsMode());
    EXPECT_EQ(screen.palette(), kDefaultPalette);
    EXPECT_EQ(screen.borderColour(), 0);
    EXPECT_EQ(screen.foregroundAttribute(), 15);
    EXPECT_EQ(screen.drawingAttribute(), 15);
    EXPECT_EQ(screen.textCursor(), (TextCursor{1, 1}));
    // The pen starts in the middle of the 640 x 350 screen: 640 / 2 = 320 and 350 / 2 = 175.
    EXPECT_EQ(screen.lastPoint(), (LastPoint{320, 175, 128, 128}));
    EXPECT_FALSE(screen.pathState().rotationOn);
    EXPECT_TRUE(
        std::all_of(screen.raster().begin(), screen.raster().end(), [](Attribute a) { return a == 0; }));
}

TEST(DisplayModel, ADisplayWithoutTheModeRefusesItAndNothingChanges) {
    FakeDisplay display(false);
    Screen screen(display);
    EXPECT_EQ(raisedNumber([&] { screen.setScreenMode(9); }), 5);
    EXPECT_FALSE(screen.inGraphicsMode());
    EXPECT_EQ(display.changeNotices, 0);
}

TEST(DisplayModel, OnlyModeNineExists) {
    FakeDisplay display;
    Screen screen(display);
    for (const int mode : {-1, 0, 8, 10, 256}) {
        EXPECT_EQ(raisedNumber([&] { screen.setScreenMode(mode); }), 5) << "mode " << mode;
    }
    EXPECT_FALSE(screen.inGraphicsMode());
}

// Setting the mode while it is already on must not act as a reset: colours and pixels set before
// it are still there.
TEST(DisplayModel, ASecondModeSetChangesNothing) {
    GraphicsScreen g;
    g.screen.setColours(10, 2);
    g.screen.fillBox(0, 0, 9, 9, 4);
    g.screen.setScreenMode(9);
    EXPECT_EQ(g.screen.foregroundAttribute(), 10);
    EXPECT_EQ(g.screen.palette()[0], 2);
    EXPECT_EQ(g.screen.pixel(5, 5), 4);
}

TEST(DisplayModel, GraphicsOperationsNeedTheMode) {
    FakeDisplay display;
    Screen screen(display);
    EXPECT_EQ(raisedNumber([&] { screen.plotPoint(1, 1, 3); }), 5);
    EXPECT_EQ(raisedNumber([&] { screen.fillBox(1, 1, 2, 2, 3); }), 5);
    EXPECT_EQ(raisedNumber([&] { screen.drawSegment(1, 1, 2, 2); }), 5);
    EXPECT_EQ(raisedNumber([&] { screen.tracePath("U 1"); }), 5);
    EXPECT_EQ(raisedNumber([&] { screen.floodFill(1, 1, 3, 10); }), 5);
    // Reading a pixel needs no mode; the 0 also shows that the refused point was not drawn.
    EXPECT_EQ(screen.pixel(1, 1), 0);
}

TEST(DisplayModel, ClearScreenResetsPenAndCursorButKeepsColours) {
    GraphicsScreen g;
    Screen& screen = g.screen;
    screen.setColours(10, 2);
    screen.fillBox(0, 0, 639, 349, 7);
    screen.moveCursor(10, 10);
    // Turns rotation on and moves the pen off the centre, so the checks below can tell a reset
    // from a state that had not changed.
    screen.tracePath("TA 30 U 5");
    screen.clearScreen();
    EXPECT_TRUE(
        std::all_of(screen.raster().begin(), screen.raster().end(), [](Attribute a) { return a == 0; }));
    EXPECT_EQ(screen.textCursor(), (TextCursor{1, 1}));
    EXPECT_EQ(screen.lastPoint(), (LastPoint{320, 175, 128, 128}));
    EXPECT_FALSE(screen.pathState().rotationOn);
    EXPECT_EQ(screen.drawingAttribute(), 10);
    EXPECT_EQ(screen.foregroundAttribute(), 10);
    EXPECT_EQ(screen.palette()[0], 2);
}

// An empty foreground or background leaves that colour as it was, and error 0 means that the call
// succeeds.
struct ColoursCase {
    const char* name;
    std::optional<int> foreground;
    std::optional<int> background;
    int error;
    Attribute foregroundAfter;
    PaletteColour backgroundAfter;
};

class SetColours : public testing::TestWithParam<ColoursCase> {};

TEST_P(SetColours, AppliesBothOrNeither) {
    const ColoursCase& c = GetParam();
    GraphicsScreen g;
    // A refused call must leave 7 and 1 in place even if one of its values is valid: foreground 10
    // with background 64 must not set the 10.
    g.screen.setColours(7, 1);
    EXPECT_EQ(raisedNumber([&] { g.screen.setColours(c.foreground, c.background); }), c.error);
    EXPECT_EQ(g.screen.foregroundAttribute(), c.foregroundAfter);
    EXPECT_EQ(g.screen.palette()[0], c.backgroundAfter);
    EXPECT_EQ(
        std::equal(g.screen.palette().begin() + 1, g.screen.palette().end(), kDefaultPalette.begin() + 1),
        true);
}

// Foregrounds are accepted from 0 to 15 and backgrounds from 0 to 63. Background 255 is accepted
// too and keeps the palette entry as it is, while its neighbours 254 and 256 raise error 5.
INSTANTIATE_TEST_SUITE_P(DisplayModel, SetColours,
                         testing::Values(ColoursCase{"both", 10, 2, 0, 10, 2},
                                         ColoursCase{"foregroundOnly", 15, std::nullopt, 0, 15, 1},
                                         ColoursCase{"backgroundOnly", std::nullopt, 63, 0, 7, 63},
                                         ColoursCase{"zeroAndTop", 0, 63, 0, 0, 63},
                                         ColoursCase{"keepPalette", 10, 255, 0, 10, 1},
                                         ColoursCase{"foregroundTooBig", 16, std::nullopt, 5, 7, 1},
                                         ColoursCase{"backgroundTooBig", 10, 64, 5, 7, 1},
                                         ColoursCase{"background254", 10, 254, 5, 7, 1},
                                         ColoursCase{"foregroundNegative", -1, 2, 5, 7, 1},
                                         ColoursCase{"backgroundOver255", 3, 256, 5, 7, 1},
                                         ColoursCase{"foregroundOver255", 256, 2, 5, 7, 1}),
                         test::CaseName{});

TEST(DisplayModel, BackgroundChangeBumpsThePaletteVersionAndTellsTheDisplay) {
    GraphicsScreen g;
    // Taking the rectangle empties it, so nothing left from entering the mode can be mistaken for
    // drawing by the colour change.
    g.screen.takeDirty();
    const auto version = g.screen.paletteVersion();
    const int notices = g.display.changeNotices;
    g.screen.setColours(10, 2);
    EXPECT_NE(g.screen.paletteVersion(), version);
    EXPECT_NE(g.screen.paletteVersion(), 0U);
    EXPECT_EQ(g.display.changeNotices, notices + 1);
    EXPECT_TRUE(g.screen.dirty().empty()) << "a palette change draws nothing";

    g.screen.setColours(12);
    EXPECT_EQ(g.display.changeNotices, notices + 1) << "a foreground alone changes nothing visible";
}

TEST(DisplayModel, TheDirtyRectangleCoversExactlyWhatWasDrawn) {
    GraphicsScreen g;
    g.screen.takeDirty();
    g.screen.fillBox(300, 291, 340, 310, 6);
    g.screen.plotPoint(10, 20, 3);
    // One rectangle covers both drawings: left and top come from the point (10, 20), right and
    // bottom from the box.
    EXPECT_EQ(g.screen.takeDirty(), (DirtyRect{10, 20, 340, 310}));
    EXPECT_TRUE(g.screen.takeDirty().empty());
}

TEST(DisplayModel, EachOperationTellsTheDisplayOnce) {
    GraphicsScreen g;
    const int before = g.display.changeNotices;
    // Six path commands in one string give a single notice, not one for each line drawn.
    g.screen.tracePath("C 10 F 30 L 10 F 30 L 12 F 40");
    EXPECT_EQ(g.display.changeNotices, before + 1);
    g.screen.plotPoint(700, 10, 3);
    EXPECT_EQ(g.display.changeNotices, before + 1) << "nothing on the screen changed";
}

// Bits 0, 1 and 2 of the colour number add 170 to blue, green and red, and bits 3, 4 and 5 add 85
// to the same channels. So 20, with bits 2 and 4, is (170, 85, 0), and 57, with bits 0, 3, 4 and
// 5, is (85, 85, 255).
TEST(DisplayModel, DisplayColoursFollowTheLevelRule) {
    EXPECT_EQ(displayRgb(2), (Rgb{0, 170, 0}));
    EXPECT_EQ(displayRgb(3), (Rgb{0, 170, 170}));
    EXPECT_EQ(displayRgb(20), (Rgb{170, 85, 0}));
    EXPECT_EQ(displayRgb(57), (Rgb{85, 85, 255}));
    EXPECT_EQ(displayRgb(62), (Rgb{255, 255, 85}));
    EXPECT_EQ(displayRgb(63), (Rgb{255, 255, 255}));
}

}  // namespace
}  // namespace glimmer
