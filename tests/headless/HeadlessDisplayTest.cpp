/*
 * Checks the headless display against a real Screen. Drawing leaves its rectangle with the screen
 * and marks a change as pending; present() then takes the rectangle and the palette version and
 * folds the rectangle into the area held as shown. Waiting goes through a sleeper that a test can
 * replace with a recorder. The last test uses the display that refuses graphics, where the screen
 * must still be out of graphics mode after the error.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "Pictures.h"
#include "platform/headless/HeadlessDisplay.h"
#include "screen/RuntimeError.h"

namespace glimmer {
namespace {

using namespace std::chrono_literals;
using test::HeadlessScreen;
using test::px;

DirtyRect rect(int left, int top, int right, int bottom) {
    return DirtyRect{left, top, right, bottom};
}

TEST(HeadlessDisplay, ChangesWaitForPresentWhichFoldsTheirRectangles) {
    HeadlessScreen s;
    s.screen.setScreenMode(9);
    s.display.present();
    // Right and bottom are inclusive, hence the minus one. Taking the shown area also empties it,
    // so the checks below start from nothing.
    EXPECT_EQ(s.display.takeShown(), rect(0, 0, kScreenWidthPx - 1, kScreenHeightPx - 1));

    s.screen.fillBox(px(10), px(20), px(30), px(40), 4);
    EXPECT_TRUE(s.display.changePending());
    EXPECT_FALSE(s.screen.dirty().empty()) << "a change notice must not pull the rectangle";
    EXPECT_TRUE(s.display.shown().empty());

    s.display.present();
    s.screen.fillBox(px(100), px(5), px(120), px(8), 5);
    s.display.present();
    s.display.present();

    // One present after the mode change and three here; the last had nothing new to show and still
    // counts.
    EXPECT_EQ(s.display.presents(), 4);
    EXPECT_FALSE(s.display.changePending());
    EXPECT_TRUE(s.screen.dirty().empty());
    // Union of (10, 20, 30, 40) and (100, 5, 120, 8): smallest left and top, largest right and
    // bottom.
    EXPECT_EQ(s.display.shown(), rect(10, 5, 120, 40));
}

TEST(HeadlessDisplay, PresentSeesAPaletteChange) {
    HeadlessScreen s;
    s.screen.setScreenMode(9);
    s.display.present();
    const auto before = s.display.paletteVersionShown();

    s.screen.setColours(10, 2);
    EXPECT_EQ(s.display.paletteVersionShown(), before);
    s.display.present();

    EXPECT_NE(s.display.paletteVersionShown(), before);
    EXPECT_EQ(s.display.paletteVersionShown(), s.screen.paletteVersion());
}

TEST(HeadlessDisplay, WaitsThroughItsSleeperForTheDeadlineAndDrawsNothingMeanwhile) {
    std::vector<Deadline> sleeps;
    HeadlessScreen s([&sleeps](Deadline deadline) { sleeps.push_back(deadline); });
    s.screen.setScreenMode(9);
    s.screen.fillBox(px(1), px(2), px(3), px(4), 6);
    const Deadline deadline = std::chrono::steady_clock::now() + 40ms;
    s.display.waitUntil(deadline);
    EXPECT_EQ(sleeps, std::vector<Deadline>{deadline});
    EXPECT_EQ(s.display.presents(), 0) << "a wait shows nothing: the pacer presents";
    EXPECT_FALSE(s.screen.dirty().empty());
}

TEST(HeadlessDisplay, RealWaitLastsUntilTheDeadline) {
    HeadlessScreen s;
    const auto start = std::chrono::steady_clock::now();
    s.display.waitUntil(start + 20ms);
    // Just a lower bound, since a busy machine may wake the thread late.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

TEST(NoDisplay, EnteringTheModeRaisesIllegalFunctionCallAndChangesNothing) {
    NoDisplay display;
    Screen screen{display};
    display.attach(screen);
    try {
        screen.setScreenMode(9);
        ADD_FAILURE() << "the mode was entered without a display";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.number(), 5);
    }
    EXPECT_FALSE(screen.inGraphicsMode());
}

}  // namespace
}  // namespace glimmer
