// glimmer --serve on loopback, watched through the real OpenSSH client: each viewer on a
// pseudo-terminal the test plays (answering like kitty, a sixel terminal or a plain one), its
// picture compared with the exact raster of the one scene every viewer shares.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ServeFixture.h"
#include "support/CaseName.h"
#include "support/TemporaryDirectory.h"
#include "terminal/ExpectedScene.h"
#include "terminal/PictureCheck.h"
#include "terminal/PtyTerminal.h"

namespace glimmer {
namespace {

using namespace std::chrono_literals;
using test::Persona;
using test::PtySetup;
using test::PtyTerminal;
using test::TerminalModel;
using namespace test::serve;
using Clock = std::chrono::steady_clock;

// A pass of four pauses of this length: long enough for a viewer to be probed within one, short
// enough for a test of a few passes.
constexpr const char* kPauseMs = "100";
// More passes than any of these tests lasts.
constexpr int kMostPasses = 300;

// The number of passes after which the scene seeded from the tests' time of day shows exactly
// what the glass showed at its last refresh; -1 when no pass up to kMostPasses does.
int passesShown(const TerminalModel& model, const PictureLayout& layout, int tolerance) {
    test::ExpectedScene expected(0);
    for (int passes = 0; passes <= kMostPasses; ++passes) {
        if (test::pictureDifferenceAtLastRefresh(model, expected.screen, layout, tolerance).empty()) {
            return passes;
        }
        runTwinkleCycle(expected.screen, expected.random, expected.scene, expected.pacer, 0ms);
    }
    return -1;
}

// Reads both terminals in turn, so that neither's questions wait for the other's, until each holds.
bool readBoth(PtyTerminal& first, PtyTerminal& second,
              const std::function<bool(const TerminalModel&)>& done) {
    const auto deadline = Clock::now() + PtyTerminal::kPatience;
    while (Clock::now() < deadline) {
        const bool firstDone = done(first.model()) || first.readUntil(done, 50ms);
        const bool secondDone = done(second.model()) || second.readUntil(done, 50ms);
        if (firstDone && secondDone) {
            return true;
        }
    }
    return false;
}

void expectHandedBack(PtyTerminal& terminal, const char* who) {
    EXPECT_FALSE(terminal.model().alternateScreen()) << who;
    EXPECT_TRUE(terminal.model().cursorVisible()) << who;
    EXPECT_EQ(terminal.model().kittyImages(), 0U) << who;
    EXPECT_EQ(terminal.model().problems(), std::vector<std::string>{}) << who;
}

PtySetup viewerSetup(Persona persona, int columns, int rows) {
    PtySetup setup;
    setup.persona = persona;
    setup.columns = columns;
    setup.rows = rows;
    return setup;
}

TEST(Serve, TwoViewersOfTwoSizesSeeTheOneSceneExactlyAndSpaceEndsEachAlone) {
    REQUIRE_SSH_CLIENT();
    const test::TemporaryDirectory directory;
    Service service(directory.path(), {"--time", "12:34:56.78", "--pause", kPauseMs});
    const int port = service.awaitListening();
    ASSERT_NE(port, 0) << service.log();

    const PtySetup kittySetup = viewerSetup(Persona::Kitty, 64, 25);
    const PtySetup sixelSetup = viewerSetup(Persona::Sixel, 100, 30);
    PtyTerminal kitty(kittySetup, PtyTerminal::program(sshCommand(port)));
    PtyTerminal sixel(sixelSetup, PtyTerminal::program(sshCommand(port)));
    const PictureLayout kittyLayout = pixelLayout({64, 25, kittySetup.cellWidthPx, kittySetup.cellHeightPx});
    // The sixel viewer's window shrinks on the way: its last picture is at the new size.
    const PictureLayout sixelLayout =
        pixelLayout({90, 28, sixelSetup.cellWidthPx, sixelSetup.cellHeightPx}, 6);
    int kittyPasses = -2;
    int sixelPasses = -2;
    kitty.model().beforeLeavingAlternate = [&](const TerminalModel& model) {
        kittyPasses = passesShown(model, kittyLayout, 0);
    };
    sixel.model().beforeLeavingAlternate = [&](const TerminalModel& model) {
        sixelPasses = passesShown(model, sixelLayout, 2);
    };
    ASSERT_TRUE(readBoth(kitty, sixel, [](const TerminalModel& model) { return model.refreshes() >= 3; }))
        << service.log();
    sixel.resize(90, 28);

    kitty.type(" ");
    EXPECT_TRUE(exitedWith(kitty.awaitExit(), 0)) << service.log();
    // The other goes on, into the passes after.
    const int before = sixel.model().refreshes();
    const auto onePassOn = Clock::now() + 4 * std::chrono::milliseconds(std::atoi(kPauseMs)) + 200ms;
    EXPECT_TRUE(sixel.readUntil([before, onePassOn](const TerminalModel& model) {
        return model.refreshes() >= before + 3 && Clock::now() >= onePassOn;
    }));
    sixel.type(" ");
    EXPECT_TRUE(exitedWith(sixel.awaitExit(), 0)) << service.log();

    EXPECT_GE(kittyPasses, 1) << "the kitty viewer's last picture is the scene after some pass";
    EXPECT_GT(sixelPasses, kittyPasses) << "the sixel viewer's, after a later pass of the same scene";
    EXPECT_EQ(test::imageRenderingsIn(kitty.output()), test::imagesDrawnBy(Rendering::Kitty));
    EXPECT_EQ(test::imageRenderingsIn(sixel.output()), test::imagesDrawnBy(Rendering::Sixel));
    expectHandedBack(kitty, "kitty");
    expectHandedBack(sixel, "sixel");
    EXPECT_EQ(test::modesDifference(kitty.modesAtStart(), kitty.modes()), "");

    ASSERT_TRUE(service.awaitLog("ended by Space", 2)) << service.log();
    EXPECT_NE(service.log().find(", kitty 64x25, "), std::string::npos) << service.log();
    EXPECT_NE(service.log().find(", sixel 100x30, "), std::string::npos) << service.log();
    EXPECT_TRUE(endedBy(service.end(), SIGTERM)) << "no viewer's key ends the service";
}

TEST(Serve, AClientKilledMidStreamLeavesTheOtherAndTheEndHandsEveryViewerBack) {
    REQUIRE_SSH_CLIENT();
    const test::TemporaryDirectory directory;
    Service service(directory.path(), {"--pause", kPauseMs});
    const int port = service.awaitListening();
    ASSERT_NE(port, 0) << service.log();
    PtyTerminal killed(viewerSetup(Persona::Plain, 80, 24), PtyTerminal::program(sshCommand(port)));
    PtyTerminal staying(viewerSetup(Persona::Kitty, 64, 25), PtyTerminal::program(sshCommand(port)));
    ASSERT_TRUE(readBoth(killed, staying, [](const TerminalModel& model) { return model.refreshes() >= 2; }))
        << service.log();

    killed.signal(SIGKILL);
    EXPECT_TRUE(endedBy(killed.awaitExit(), SIGKILL));
    ASSERT_TRUE(service.awaitLog("the client went")) << service.log();
    const int before = staying.model().refreshes();
    EXPECT_TRUE(
        staying.readUntil([before](const TerminalModel& model) { return model.refreshes() >= before + 3; }));

    service.child().signal(SIGTERM);
    EXPECT_TRUE(exitedWith(staying.awaitExit(), 0)) << service.log();
    expectHandedBack(staying, "the viewer left when the service ended");
    EXPECT_TRUE(endedBy(service.child().awaitExit(), SIGTERM)) << service.log();
    EXPECT_EQ(countOf(service.log(), "the service ended"), 1U) << service.log();
}

// A viewer who joins late into a picture others already follow, by a resize to their size, is
// shown it whole and exact; and a viewer who typed Space and then reads nothing more (its
// hand-back waits up to half a minute for the terminal) holds up no other.
TEST(Serve, AViewerResizedIntoAnothersPictureSeesItExactAndOneSlowToLeaveHoldsUpNoOne) {
    REQUIRE_SSH_CLIENT();
    const test::TemporaryDirectory directory;
    Service service(directory.path(), {"--time", "12:34:56.78", "--pause", kPauseMs});
    const int port = service.awaitListening();
    ASSERT_NE(port, 0) << service.log();
    const PtySetup setup = viewerSetup(Persona::Kitty, 64, 25);
    PtyTerminal leaving(setup, PtyTerminal::program(sshCommand(port)));
    ASSERT_TRUE(leaving.readUntil([](const TerminalModel& model) { return model.refreshes() >= 2; }))
        << service.log();
    PtyTerminal joining(viewerSetup(Persona::Kitty, 80, 30), PtyTerminal::program(sshCommand(port)));
    ASSERT_TRUE(readBoth(leaving, joining, [](const TerminalModel& model) { return model.refreshes() >= 3; }))
        << service.log();
    joining.resize(64, 25);
    int joiningPasses = -2;
    joining.model().beforeLeavingAlternate = [&](const TerminalModel& model) {
        joiningPasses = passesShown(model, pixelLayout({64, 25, setup.cellWidthPx, setup.cellHeightPx}), 0);
    };

    leaving.type(" ");
    const int before = joining.model().refreshes();
    EXPECT_TRUE(joining.readUntil(
        [before](const TerminalModel& model) { return model.refreshes() >= before + 8; }, 10s))
        << "the others' pictures go on while one viewer's hand-back waits";
    joining.type(" ");
    EXPECT_TRUE(exitedWith(joining.awaitExit(), 0)) << service.log();
    EXPECT_GE(joiningPasses, 1) << "the resized viewer's last picture is the scene after some pass";
    expectHandedBack(joining, "the resized viewer");
    EXPECT_TRUE(exitedWith(leaving.awaitExit(), 0)) << service.log();
    expectHandedBack(leaving, "the viewer slow to leave");
    EXPECT_TRUE(endedBy(service.end(), SIGTERM));
}

// A way of drawing the service was told to use, on a terminal that did not say it shows it, is
// said to that viewer on its own screen after the hand-back, not in the service's log.
TEST(Serve, AForcedWayOfDrawingNotConfirmedIsSaidToTheViewer) {
    REQUIRE_SSH_CLIENT();
    const test::TemporaryDirectory directory;
    Service service(directory.path(), {"--terminal", "sixel", "--pause", kPauseMs});
    const int port = service.awaitListening();
    ASSERT_NE(port, 0) << service.log();
    PtyTerminal viewer(viewerSetup(Persona::Plain, 80, 24), PtyTerminal::program(sshCommand(port)));
    ASSERT_TRUE(viewer.readUntil([](const TerminalModel& model) { return model.refreshes() >= 1; }))
        << service.log();
    viewer.type(" ");
    EXPECT_TRUE(exitedWith(viewer.awaitExit(), 0)) << service.log();
    const std::string said = "glimmer: the terminal did not say it shows sixel images";
    const std::size_t left = viewer.output().rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos);
    EXPECT_NE(viewer.output().find(said, left), std::string::npos) << "after the hand-back";
    ASSERT_TRUE(service.awaitLog("ended by Space")) << service.log();
    EXPECT_EQ(service.log().find(said), std::string::npos) << service.log();
    EXPECT_TRUE(endedBy(service.end(), SIGTERM));
}

// A client that stops reading costs one refresh on its way and no more, and is let go once its
// terminal has not answered for half a minute; the others go on throughout.
TEST(Serve, AClientThatStopsReadingIsLetGoAndHoldsUpNoOne) {
    REQUIRE_SSH_CLIENT();
    const test::TemporaryDirectory directory;
    Service service(directory.path(), {"--pause", kPauseMs});
    const int port = service.awaitListening();
    ASSERT_NE(port, 0) << service.log();
    PtyTerminal stopping(viewerSetup(Persona::Kitty, 64, 25), PtyTerminal::program(sshCommand(port)));
    PtyTerminal reading(viewerSetup(Persona::Plain, 80, 24), PtyTerminal::program(sshCommand(port)));
    ASSERT_TRUE(readBoth(stopping, reading, [](const TerminalModel& model) {
        return model.refreshes() >= 2;
    })) << service.log();

    const std::string unanswered = "the terminal answered nothing for 30 s";
    const auto deadline = Clock::now() + 45s;
    while (countOf(service.log(), unanswered) == 0 && Clock::now() < deadline) {
        const int before = reading.model().refreshes();
        ASSERT_TRUE(reading.readUntil(
            [before](const TerminalModel& model) { return model.refreshes() > before; }, 5s))
            << "the reading viewer's picture stood still\n"
            << service.log();
        service.awaitLog(unanswered, 1);
    }
    EXPECT_NE(service.log().find(", kitty 64x25, "), std::string::npos) << service.log();
    ASSERT_EQ(countOf(service.log(), unanswered), 1U) << service.log();
    reading.type(" ");
    EXPECT_TRUE(exitedWith(reading.awaitExit(), 0)) << service.log();
    expectHandedBack(reading, "the viewer who read on");
    EXPECT_TRUE(endedBy(service.end(), SIGTERM));
}

struct RefusedCase {
    std::string name;
    std::vector<std::string> options;
    std::vector<std::string> command;
    std::string said;    // what the one line the client shows says
    std::string logged;  // how the service's line tells the end; empty: refused for what it says
    std::vector<std::pair<std::string, std::string>> environment{{"TERM", "xterm-256color"}};
};

class RefusedTest : public ::testing::TestWithParam<RefusedCase> {};

// Anything but a shell on a terminal is refused with one line and a failing status, and the
// service goes on serving.
TEST_P(RefusedTest, ShowsOneLineAndFails) {
    REQUIRE_SSH_CLIENT();
    const RefusedCase& refused = GetParam();
    const test::TemporaryDirectory directory;
    Service service(directory.path());
    const int port = service.awaitListening();
    ASSERT_NE(port, 0) << service.log();
    Child client(sshCommand(port, refused.options, refused.command), refused.environment);
    EXPECT_TRUE(exitedWith(client.awaitExit(), 1)) << client.output();
    EXPECT_EQ(client.output(), "glimmer: " + refused.said + "\r\n");
    EXPECT_TRUE(service.awaitLog(refused.logged.empty() ? "refused: " + refused.said : refused.logged))
        << service.log();
    EXPECT_TRUE(endedBy(service.end(), SIGTERM));
}

const std::vector<std::pair<std::string, std::string>> kDumb{{"TERM", "dumb"}};
// The client asks to forward X11 only with a display to forward to; none is opened.
const std::vector<std::pair<std::string, std::string>> kWithDisplay{{"TERM", "xterm-256color"},
                                                                    {"DISPLAY", ":99"}};
constexpr const char* kNoCommands = "no commands here, only the picture: connect with a plain ssh";
constexpr const char* kNoTerminal = "the picture needs a terminal: connect with a plain ssh (or ssh -t)";
constexpr const char* kNoSftp = "no sftp here, only the picture: connect with a plain ssh";
constexpr const char* kDumbTerminal = "the terminal cannot show pictures (TERM=dumb)";
constexpr const char* kNoForwarding = "nothing is forwarded here, only the picture: connect without -A or -X";

INSTANTIATE_TEST_SUITE_P(
    Requests, RefusedTest,
    ::testing::Values(RefusedCase{"Command", {}, {"ls"}, kNoCommands, ""},
                      RefusedCase{"NoTerminal", {"-T"}, {}, kNoTerminal, ""},
                      RefusedCase{"Subsystem", {"-s"}, {"sftp"}, kNoSftp, ""},
                      RefusedCase{"DumbTerminal",
                                  {"-tt"},
                                  {},
                                  kDumbTerminal,
                                  std::string("the terminal could not be used: ") + kDumbTerminal,
                                  kDumb},
                      RefusedCase{"X11Forwarding", {"-tt", "-X"}, {}, kNoForwarding, "", kWithDisplay}),
    test::CaseName{});

TEST(Serve, MakesItsHostKeyOnceForItsUserAloneAndRefusesOneOthersCanRead) {
    const test::TemporaryDirectory directory;
    const std::filesystem::path key = directory.path() / "state" / "glimmer" / "host-key";
    std::string fingerprint;
    {
        Service first(directory.path());
        ASSERT_NE(first.awaitListening(), 0) << first.log();
        fingerprint = first.fingerprint();
        EXPECT_TRUE(endedBy(first.end(), SIGTERM));
    }
    struct stat status {};
    ASSERT_EQ(::stat(key.c_str(), &status), 0) << "made in the state directory";
    EXPECT_EQ(status.st_mode & 07777, 0600U);
    ASSERT_EQ(::stat(key.parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700U);
    EXPECT_FALSE(std::filesystem::exists(key.string() + ".new")) << "written whole, then renamed";
    {
        Service second(directory.path());
        ASSERT_NE(second.awaitListening(), 0) << second.log();
        EXPECT_EQ(second.fingerprint(), fingerprint) << "kept";
        EXPECT_TRUE(endedBy(second.end(SIGINT), SIGINT)) << "Ctrl+C where it was started ends it too";
    }
    ::chmod(key.c_str(), 0644);
    Service refused(directory.path());
    EXPECT_TRUE(exitedWith(refused.child().awaitExit(), 1));
    EXPECT_EQ(refused.log(),
              "glimmer: the host key " + key.string() +
                  " can be read by other users: refused (chmod 600 it, or remove it to have a new "
                  "one made)\n");
}

}  // namespace
}  // namespace glimmer
