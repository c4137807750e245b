// One run feeding two terminal displays at once, each on a channel of its own (a pseudo-terminal
// the test holds, not the controlling terminal), of different sizes and image protocols, one of
// them resized on the way: each ends up showing the exact picture of the run at its size.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ExpectedScene.h"
#include "PictureCheck.h"
#include "PlayedTerminal.h"
#include "platform/console/ProgramSignals.h"
#include "platform/terminal/TerminalDisplay.h"
#include "scene/Driver.h"
#include "scene/Pacer.h"
#include "scene/Twinkle.h"

namespace glimmer {
namespace {

using namespace std::chrono_literals;

// The expected scene is built with this same count. The resize comes after the first pass, so two
// more passes run at the new size.
constexpr int kPasses = 3;

TEST(TwoTerminals, OneRunShowsItsExactPictureOnBothInTheirOwnWays) {
    // The third argument is the reply to a primary device attributes query, in which 4 announces
    // sixel graphics, and the fourth is a kitty graphics reply. The first terminal therefore
    // offers kitty images and no sixel, the second sixel and no kitty answer.
    test::PlayedTerminal kitty{64, 25, "\x1b[?62;c", "\x1b_Gi=31;OK\x1b\\"};
    test::PlayedTerminal sixel{100, 30, "\x1b[?62;4;9;22c", ""};
    kitty.open();
    sixel.open();
    // Held by pointer so that the test can end it at a chosen point, after the displays are gone
    // and before the outputs and models are read.
    auto player = std::make_unique<test::Player>(std::vector<test::PlayedTerminal*>{&kitty, &sixel});

    PictureLayout kittyLayout;
    PictureLayout sixelLayout;
    Rendering kittyRendering{};
    Rendering sixelRendering{};
    {
        // Signals, displays and pacer live in this block, so they are destroyed while the player
        // still exists.
        ProgramSignals signals;
        // Both displays get the same environment and the same Auto choice, so a different
        // rendering can come only from the terminals themselves.
        const TerminalEnvironment environment{"xterm-256color", ""};
        std::string whyNot;
        const auto first = openTerminalDisplay(TerminalChannel::borrowed(kitty.slave), environment,
                                               TerminalChoice::Auto, signals, whyNot);
        ASSERT_TRUE(first) << whyNot;
        const auto second = openTerminalDisplay(TerminalChannel::borrowed(sixel.slave), environment,
                                                TerminalChoice::Auto, signals, whyNot);
        ASSERT_TRUE(second) << whyNot;
        // Copied out because the displays end with the block, while the checks come after it.
        kittyRendering = first->rendering();
        sixelRendering = second->rendering();

        // Screen and machine are built on the first display alone. The second joins the run
        // through alsoShow, so its picture depends on the pacer passing it on.
        Pacer pacer(*first);
        pacer.alsoShow(*second);
        Screen screen(*first);
        pacer.attach(screen);
        test::NoKeys keys;
        FixedClock clock(test::kSeedTime);
        StandardOutput output;
        Machine machine{*first, keys, clock, output, false, false, std::chrono::milliseconds(0)};
        RandomGenerator random;
        SceneState scene;
        startScene(screen, machine, random, scene);
        for (int pass = 0; pass < kPasses; ++pass) {
            runTwinkleCycle(screen, random, scene, pacer, machine.pauseLength);
            if (pass == 0) {
                // No signal tells of it: the terminal is not the controlling one.
                sixel.resize(90, 28);
            }
        }
        // The run goes on for a moment after its last pass. The layouts are then copied before the
        // hand-back, since the picture checks below need to know where each picture stood.
        pacer.pause(300ms);
        kittyLayout = first->layout();
        sixelLayout = second->layout();
        pacer.handBack();
    }
    player.reset();

    EXPECT_EQ(kittyRendering, Rendering::Kitty);
    EXPECT_EQ(sixelRendering, Rendering::Sixel);
    EXPECT_EQ(test::imageRenderingsIn(kitty.output), test::imagesDrawnBy(Rendering::Kitty));
    EXPECT_EQ(test::imageRenderingsIn(sixel.output), test::imagesDrawnBy(Rendering::Sixel));
    EXPECT_NE(kittyLayout.columns, sixelLayout.columns) << "two sizes";
    // Column plus width gives the right edge and row plus height the lower one. Both must fit the
    // new 90 by 28, not the 100 by 30 the terminal opened with.
    EXPECT_EQ(sixelLayout.column + sixelLayout.columns <= 90 && sixelLayout.row + sixelLayout.rows <= 28,
              true)
        << "the sixel terminal's layout follows its resize";
    const test::ExpectedScene expected(kPasses);
    // Both models are held against one expected screen, each through the layout its own display
    // reported. An empty text means that no difference was found.
    EXPECT_EQ(test::pictureDifferenceAtLastRefresh(*kitty.model, expected.screen, kittyLayout, 0), "");
    EXPECT_EQ(test::pictureDifferenceAtLastRefresh(*sixel.model, expected.screen, sixelLayout, 2), "");
    EXPECT_FALSE(kitty.model->alternateScreen()) << "handed back";
    EXPECT_FALSE(sixel.model->alternateScreen()) << "handed back";
    kitty.close();
    sixel.close();
}

}  // namespace
}  // namespace glimmer
