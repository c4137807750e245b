// glimmer --serve on loopback, watched through the real OpenSSH client: each viewer on a
// pseudo-terminal the test plays (answering like kitty, a sixel terminal or a plain one), its
// picture compared with the exact raster of the one scene every viewer shares.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ssh/ServeSupport.h"
#include "support/CaseName.h"
#include "support/TemporaryDirectory.h"
#include "terminal/PictureCheck.h"

namespace glimmer {
namespace {

using namespace std::chrono_literals;
using namespace test;  // the service's tests' own helpers (ServeSupport.h)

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
    // Its answers held back while the pass ends: the pictures it lacks when the scene lets it go
    // still reach it before its hand-back.
    joining.holdStatusAnswers(true);
    joining.type(" ");
    joining.readUntil([](const TerminalModel&) { return false; },
                      4 * std::chrono::milliseconds(std::atoi(kPauseMs)) + 300ms);
    joining.holdStatusAnswers(false);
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

// The program a refusal is seen through: ssh itself, or the file copiers that run it.
enum class Client : std::uint8_t { Ssh, Sftp, Scp };
// ssh -A asks to forward an agent only when it can reach one: the case then runs one of its own.
enum class Agent : std::uint8_t { None, Running };

struct RefusedCase {
    std::string name;
    std::vector<std::string> options{};
    std::vector<std::string> command{};
    std::string said;      // what the one line the client shows says
    std::string logged{};  // how the service's line tells the end; empty: refused for what it says
    std::vector<std::pair<std::string, std::string>> environment{{"TERM", "xterm-256color"}};
    Client client = Client::Ssh;
    int status = 1;  // ssh's is the channel's; sftp and scp fail with their own when it closes
    Agent agent = Agent::None;
};

// sftp and scp as a person runs them, with the options ssh is given here, the port named by -P.
std::vector<std::string> copierCommand(Client client, int port, const std::filesystem::path& directory) {
    std::vector<std::string> line{programOnPath(client == Client::Sftp ? "sftp" : "scp")};
    const std::vector<std::string> options = clientOptions();
    line.insert(line.end(), options.begin(), options.end());
    line.insert(line.end(), {"-P", std::to_string(port)});
    if (client == Client::Sftp) {
        line.emplace_back("anyone@127.0.0.1");
        return line;
    }
    const std::filesystem::path sent = directory / "sent";
    std::ofstream(sent) << "a file\n";
    line.push_back(sent.string());
    line.emplace_back("anyone@127.0.0.1:sent");
    return line;
}

class RefusedTest : public ::testing::TestWithParam<RefusedCase> {};

// Anything but a shell on a terminal is refused with one line and a failing status, and the
// service goes on serving.
TEST_P(RefusedTest, ShowsOneLineAndFails) {
    REQUIRE_SSH_CLIENT();
    const RefusedCase& refused = GetParam();
    const test::TemporaryDirectory directory;
    std::vector<std::pair<std::string, std::string>> environment = refused.environment;
    std::optional<Child> agent;
    if (refused.agent == Agent::Running) {
        ASSERT_FALSE(programOnPath("ssh-agent").empty()) << "ssh-agent is not installed: run "
                                                            "scripts/install-deps.sh --tests";
        const std::string socket = (directory.path() / "agent").string();
        agent.emplace(std::vector<std::string>{programOnPath("ssh-agent"), "-D", "-a", socket},
                      std::vector<std::pair<std::string, std::string>>{});
        ASSERT_TRUE(agent->readUntil([](const std::string& text) {
            return text.find("SSH_AUTH_SOCK=") != std::string::npos;
        })) << agent->output();
        environment.emplace_back("SSH_AUTH_SOCK", socket);
    }
    Service service(directory.path());
    const int port = service.awaitListening();
    ASSERT_NE(port, 0) << service.log();
    Child client(refused.client == Client::Ssh ? sshCommand(port, refused.options, refused.command)
                                               : copierCommand(refused.client, port, directory.path()),
                 environment);
    EXPECT_TRUE(exitedWith(client.awaitExit(), refused.status)) << client.output();
    const std::string line = "glimmer: " + refused.said + "\r\n";
    if (refused.client == Client::Ssh) {
        EXPECT_EQ(client.output(), line);
    } else {
        // A copier adds a note of its own that the connection closed.
        EXPECT_EQ(client.output().substr(0, line.size()), line) << client.output();
        EXPECT_EQ(countOf(client.output(), "glimmer"), 1U) << client.output();
    }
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
    ::testing::Values(
        RefusedCase{"Command", {}, {"ls"}, kNoCommands, ""},
        RefusedCase{"NoTerminal", {"-T"}, {}, kNoTerminal, ""},
        RefusedCase{"Subsystem", {"-s"}, {"sftp"}, kNoSftp, ""},
        RefusedCase{"DumbTerminal",
                    {"-tt"},
                    {},
                    kDumbTerminal,
                    std::string("the terminal could not be used: ") + kDumbTerminal,
                    kDumb},
        RefusedCase{"X11Forwarding", {"-tt", "-X"}, {}, kNoForwarding, "", kWithDisplay},
        RefusedCase{.name = "AgentForwarding",
                    .options = {"-tt", "-A"},
                    .said = kNoForwarding,
                    .agent = Agent::Running},
        // Both run the sftp subsystem (scp -O would run a command, refused as any).
        RefusedCase{.name = "SftpClient", .said = kNoSftp, .client = Client::Sftp, .status = 255},
        RefusedCase{.name = "ScpClient", .said = kNoSftp, .client = Client::Scp, .status = 255}),
    test::CaseName{});

// A port of 127.0.0.1 that nothing listens on, as the system gives one out; 0 when none.
int freePort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool found = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(probe);
    return found ? ntohs(address.sin_port) : 0;
}

// Connects to `port` of 127.0.0.1 once something listens there, within the time; then closes.
bool connectOnceListening(int port, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(socket);
        if (connected) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// When the client asks to forward: at once, or -L only once something connects to its port.
enum class Asks : std::uint8_t { AtOnce, OnceItsPortIsUsed };

struct PortsCase {
    std::string name;
    std::vector<std::string> options;  // "{port}" stands for a free port of 127.0.0.1
    Asks asks;
};

class PortsRefusedTest : public ::testing::TestWithParam<PortsCase> {};

// ssh -N asks for no session at all, and ssh -R asks before its session: a forwarding of ports
// ends the connection before any view, and the client shows the reason as one line (at its usual
// log level, which the other cases here turn down) and fails.
TEST_P(PortsRefusedTest, EndsTheConnectionSayingWhy) {
    REQUIRE_SSH_CLIENT();
    const PortsCase& ports = GetParam();
    const test::TemporaryDirectory directory;
    Service service(directory.path());
    const int port = service.awaitListening();
    ASSERT_NE(port, 0) << service.log();
    const int localPort = freePort();
    ASSERT_NE(localPort, 0);
    std::vector<std::string> line{programOnPath("ssh")};
    const std::vector<std::string> options = clientOptions(ClientNotes::Shown);
    line.insert(line.end(), options.begin(), options.end());
    line.insert(line.end(), {"-p", std::to_string(port)});
    const std::string placeholder = "{port}";
    for (std::string option : ports.options) {
        if (const std::size_t at = option.find(placeholder); at != std::string::npos) {
            option.replace(at, placeholder.size(), std::to_string(localPort));
        }
        line.push_back(option);
    }
    line.emplace_back("anyone@127.0.0.1");
    Child client(line, {{"TERM", "xterm-256color"}});
    if (ports.asks == Asks::OnceItsPortIsUsed) {
        EXPECT_TRUE(connectOnceListening(localPort)) << "the client listens on its forwarded port";
    }
    EXPECT_TRUE(exitedWith(client.awaitExit(), 255)) << client.output();
    const std::string said = "no ports are forwarded here, only the picture: connect without -L, -R or -D";
    EXPECT_EQ(countOf(client.output(), ":11: glimmer: " + said + "\r\n"), 1U) << client.output();
    EXPECT_TRUE(service.awaitLog("no picture, ")) << service.log();
    EXPECT_NE(service.log().find("refused: " + said + "\n"), std::string::npos) << service.log();
    EXPECT_TRUE(endedBy(service.end(), SIGTERM));
}

INSTANTIATE_TEST_SUITE_P(
    Forwarding, PortsRefusedTest,
    ::testing::Values(
        PortsCase{
            "LocalWithoutSession", {"-N", "-L", "127.0.0.1:{port}:127.0.0.1:9"}, Asks::OnceItsPortIsUsed},
        PortsCase{"RemoteWithoutSession", {"-N", "-R", "127.0.0.1:{port}:127.0.0.1:9"}, Asks::AtOnce},
        PortsCase{"RemoteBeforeTheSession", {"-tt", "-R", "127.0.0.1:{port}:127.0.0.1:9"}, Asks::AtOnce}),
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
