// One run feeding two terminal displays at once, each on a channel of its own (a pseudo-terminal
// the test holds, not the controlling terminal), of different sizes and image protocols: each
// ends up showing the exact picture of the run.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ExpectedScene.h"
#include "PictureCheck.h"
#include "TerminalModel.h"
#include "platform/console/ProgramSignals.h"
#include "platform/terminal/TerminalDisplay.h"
#include "scene/Driver.h"
#include "scene/Pacer.h"
#include "scene/Twinkle.h"

namespace glimmer {
namespace {

using namespace std::chrono_literals;

constexpr int kPasses = 3;

// A terminal the test plays: its pseudo-terminal, the model of what it shows, and the answers it
// gives to the display's questions (in the order asked, each question answered once).
struct PlayedTerminal {
    int columns;
    int rows;
    std::string deviceAttributes;
    std::string kittyReply;  // to the kitty graphics query; empty: none
    int master = -1;
    int slave = -1;
    std::unique_ptr<test::TerminalModel> model{};
    std::string output{};
    std::size_t answeredUpTo = 0;

    void open() {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_xpixel = static_cast<unsigned short>(columns * 10);
        size.ws_ypixel = static_cast<unsigned short>(rows * 20);
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
        model = std::make_unique<test::TerminalModel>(columns, rows, 10, 20);
    }
    void close() const {
        ::close(master);
        ::close(slave);
    }
    void take(std::string_view bytes) {
        output.append(bytes);
        model->feed(bytes);
        const std::array<std::pair<std::string_view, std::string_view>, 3> answers{
            {{"\x1b_Gi=31,s=1,v=1,a=q", kittyReply}, {"\x1b[16t", "\x1b[6;20;10t"}, {"\x1b[c", deviceAttributes}}};
        for (;;) {
            std::size_t first = std::string::npos;
            std::size_t length = 0;
            std::string_view answer;
            for (const auto& [asked, answered] : answers) {
                const std::size_t at = output.find(asked, answeredUpTo);
                if (at < first) {
                    first = at;
                    length = asked.size();
                    answer = answered;
                }
            }
            if (first == std::string::npos) {
                return;
            }
            [[maybe_unused]] const ssize_t written = ::write(master, answer.data(), answer.size());
            answeredUpTo = first + length;
        }
    }
};

// Reads both terminals and answers them until told to stop, then takes what is left.
void play(std::array<PlayedTerminal*, 2> terminals, const std::atomic<bool>& stop) {
    for (;;) {
        const bool last = stop.load();
        std::array<pollfd, 2> watched{{{terminals[0]->master, POLLIN, 0}, {terminals[1]->master, POLLIN, 0}}};
        if (::poll(watched.data(), watched.size(), last ? 0 : 20) <= 0 && last) {
            return;
        }
        for (std::size_t index = 0; index < terminals.size(); ++index) {
            if ((watched[index].revents & POLLIN) != 0) {
                std::array<char, 65536> bytes{};
                const ssize_t got = ::read(terminals[index]->master, bytes.data(), bytes.size());
                if (got > 0) {
                    terminals[index]->take(std::string_view(bytes.data(), static_cast<std::size_t>(got)));
                }
            }
        }
    }
}

TEST(TwoTerminals, OneRunShowsItsExactPictureOnBothInTheirOwnWays) {
    PlayedTerminal kitty{64, 25, "\x1b[?62;c", "\x1b_Gi=31;OK\x1b\\"};
    PlayedTerminal sixel{100, 30, "\x1b[?62;4;9;22c", ""};
    kitty.open();
    sixel.open();
    std::atomic<bool> stop{false};
    std::thread player(play, std::array<PlayedTerminal*, 2>{&kitty, &sixel}, std::cref(stop));

    PictureLayout kittyLayout;
    PictureLayout sixelLayout;
    Rendering kittyRendering{};
    Rendering sixelRendering{};
    {
        ProgramSignals signals;
        const TerminalEnvironment environment{"xterm-256color", ""};
        std::string whyNot;
        const auto first = openTerminalDisplay(TerminalChannel::borrowed(kitty.slave), environment,
                                               TerminalChoice::Auto, signals, whyNot);
        ASSERT_TRUE(first) << whyNot;
        const auto second = openTerminalDisplay(TerminalChannel::borrowed(sixel.slave), environment,
                                                TerminalChoice::Auto, signals, whyNot);
        ASSERT_TRUE(second) << whyNot;
        kittyRendering = first->rendering();
        sixelRendering = second->rendering();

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
        }
        pacer.pause(300ms);
        kittyLayout = first->layout();
        sixelLayout = second->layout();
        pacer.handBack();
    }
    stop = true;
    player.join();

    EXPECT_EQ(kittyRendering, Rendering::Kitty);
    EXPECT_EQ(sixelRendering, Rendering::Sixel);
    EXPECT_EQ(test::imageRenderingsIn(kitty.output), test::imagesDrawnBy(Rendering::Kitty));
    EXPECT_EQ(test::imageRenderingsIn(sixel.output), test::imagesDrawnBy(Rendering::Sixel));
    EXPECT_NE(kittyLayout.columns, sixelLayout.columns) << "two sizes";
    const test::ExpectedScene expected(kPasses);
    EXPECT_EQ(test::pictureDifferenceAtLastRefresh(*kitty.model, expected.screen, kittyLayout, 0), "");
    EXPECT_EQ(test::pictureDifferenceAtLastRefresh(*sixel.model, expected.screen, sixelLayout, 2), "");
    EXPECT_FALSE(kitty.model->alternateScreen()) << "handed back";
    EXPECT_FALSE(sixel.model->alternateScreen()) << "handed back";
    kitty.close();
    sixel.close();
}

}  // namespace
}  // namespace glimmer
