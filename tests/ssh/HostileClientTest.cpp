// The service against clients that do not play along: handshakes that stop half-way or come a byte
// at a time, a session that asks for nothing, a connection reset in the middle of the picture, a
// client that never reads, windows of no size and of an absurd one, a storm of window changes,
// and more connections from one address than it allows. Through each, a viewer beside the
// hostile client goes on seeing the tree.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ServeSupport.h"
#include "support/CaseName.h"
#include "support/TemporaryDirectory.h"
#include "terminal/PtyTerminal.h"

namespace glimmer::test {
namespace {

// The service's deadline for a handshake and for a shell after it, and how late a cut may come on
// a loaded machine.
constexpr auto kDeadline = 10s;
constexpr auto kLateness = 3s;

int connectedSocket(int port, int receiveBufferBytes = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBufferBytes > 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    }
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    }
    return fd;
}

// Closes with a reset rather than a farewell: nothing left is sent, the other end reads ECONNRESET.
void reset(int fd) {
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd);
}

// A TCP client that speaks only what the test makes it say.
class RawClient {
public:
    explicit RawClient(int port) : m_fd(connectedSocket(port)), m_connected(Clock::now()) {}
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    ~RawClient() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

    void send(const std::string& bytes) const {
        [[maybe_unused]] const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    void close() {
        ::close(m_fd);
        m_fd = -1;
    }
    // Reads what came, without waiting longer than `wait`; notes when the service closed.
    void read(std::chrono::milliseconds wait = 0ms) {
        pollfd readable{m_fd, POLLIN, 0};
        while (!m_closedAfter && ::poll(&readable, 1, static_cast<int>(wait.count())) > 0) {
            char bytes[4096];
            const ssize_t got = ::recv(m_fd, bytes, sizeof bytes, 0);
            if (got <= 0) {
                m_closedAfter = Clock::now() - m_connected;
                return;
            }
            m_received.append(bytes, static_cast<std::size_t>(got));
            wait = 0ms;
        }
    }
    [[nodiscard]] std::optional<Clock::duration> closedAfter() const { return m_closedAfter; }
    [[nodiscard]] const std::string& received() const { return m_received; }

private:
    int m_fd;
    Clock::time_point m_connected;
    std::string m_received;
    std::optional<Clock::duration> m_closedAfter;
};

// One client's connection to the service passed through the test, which can stop reading what the
// service sends (a client that never reads, with a small receive buffer so that it fills soon) or
// reset the connection in the middle of the stream.
class Relay {
public:
    explicit Relay(int servicePort) : m_servicePort(servicePort) {
        m_listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
        socklen_t length = sizeof where;
        if (::bind(m_listening, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
            ::listen(m_listening, 1) != 0 ||
            ::getsockname(m_listening, reinterpret_cast<sockaddr*>(&where), &length) != 0) {
            throw std::runtime_error("the relay cannot listen on 127.0.0.1");
        }
        m_port = ntohs(where.sin_port);
        m_thread = std::thread(&Relay::run, this);
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;
    ~Relay() {
        m_stop.store(true);
        m_thread.join();
        ::close(m_listening);
    }

    [[nodiscard]] int port() const { return m_port; }
    void stopReading() { m_reading.store(false); }
    void resetServiceSide() { m_reset.store(true); }

private:
    static constexpr int kSmallBufferBytes = 4096;

    static bool copy(int from, int to) {
        char bytes[16384];
        const ssize_t got = ::recv(from, bytes, sizeof bytes, 0);
        return got > 0 && ::send(to, bytes, static_cast<std::size_t>(got), MSG_NOSIGNAL) == got;
    }

    void run() {
        pollfd listening{m_listening, POLLIN, 0};
        while (!m_stop.load() && ::poll(&listening, 1, 50) <= 0) {
        }
        if (m_stop.load()) {
            return;
        }
        const int client = ::accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC);
        const int service = connectedSocket(m_servicePort, kSmallBufferBytes);
        bool open = true;
        while (!m_stop.load() && open) {
            if (m_reset.exchange(false)) {
                reset(service);
                ::close(client);
                return;
            }
            pollfd ends[2] = {{client, POLLIN, 0},
                              {service, static_cast<short>(m_reading.load() ? POLLIN : 0), 0}};
            if (::poll(ends, 2, 50) <= 0) {
                continue;
            }
            if ((ends[0].revents & (POLLIN | POLLHUP)) != 0) {
                open = copy(client, service);
            }
            if (open && (ends[1].revents & (POLLIN | POLLHUP)) != 0) {
                open = copy(service, client);
            }
        }
        ::close(service);
        ::close(client);
    }

    int m_servicePort;
    int m_listening = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_reading{true};
    std::atomic<bool> m_reset{false};
    std::thread m_thread;
};

std::size_t residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoul(line.substr(6));
        }
    }
    return 0;
}

PtySetup usualViewer(Persona persona) {
    return viewerSetup(persona, 80, 24);
}

bool refreshed(PtyTerminal& viewer, int times) {
    const int before = viewer.model().refreshes();
    return viewer.readUntil([&](const TerminalModel& model) { return model.refreshes() >= before + times; });
}

// Space ends the view with the terminal handed back and status 0: the service served it whole.
void expectEndedBySpace(PtyTerminal& viewer, const std::string& log) {
    viewer.type(" ");
    EXPECT_TRUE(exitedWith(viewer.awaitExit(), 0)) << log;
    EXPECT_FALSE(viewer.model().alternateScreen());
    EXPECT_TRUE(viewer.model().cursorVisible());
}

class Hostile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(programOnPath("ssh").empty())
            << "the OpenSSH client is not installed: run scripts/install-deps.sh --tests";
        m_service =
            std::make_unique<Service>(m_directory.path(), std::vector<std::string>{"--pause", kPauseMs});
        m_port = m_service->awaitListening();
        ASSERT_NE(m_port, 0) << m_service->log();
    }
    void TearDown() override {
        if (m_service) {
            EXPECT_TRUE(endedBy(m_service->end(), SIGTERM)) << m_service->log();
        }
    }

    Service& service() { return *m_service; }
    [[nodiscard]] int port() const { return m_port; }

private:
    TemporaryDirectory m_directory;
    std::unique_ptr<Service> m_service;
    int m_port = 0;
};

TEST_F(Hostile, HandshakesThatStallAndASessionThatAsksForNothingAreCutInTimeWhileAViewerWatches) {
    PtyTerminal viewer(usualViewer(Persona::Plain), PtyTerminal::program(sshCommand(port())));
    ASSERT_TRUE(refreshed(viewer, 2)) << service().log();

    RawClient halfWay(port());
    halfWay.send("SSH-2.0-half-way\r\n");
    // libssh's own timeout counts from each byte: only a deadline on the whole cuts this one.
    RawClient trickling(port());
    const std::string versionLine = "SSH-2.0-one-byte-every-half-second-and-never-done";
    Child asksForNothing(sshCommand(port(), {"-N"}), {});

    const auto until = Clock::now() + kDeadline + kLateness;
    std::size_t trickled = 0;
    auto nextByte = Clock::now();
    while (Clock::now() < until && !(halfWay.closedAfter() && trickling.closedAfter())) {
        if (Clock::now() >= nextByte && trickled < versionLine.size()) {
            trickling.send(versionLine.substr(trickled++, 1));
            nextByte += 500ms;
        }
        viewer.readUntil([](const TerminalModel&) { return false; }, 50ms);
        halfWay.read();
        trickling.read();
    }
    for (const RawClient* client : {&halfWay, &trickling}) {
        ASSERT_TRUE(client->closedAfter()) << service().log();
        EXPECT_GE(*client->closedAfter(), kDeadline - 100ms);
        EXPECT_LT(*client->closedAfter(), kDeadline + kLateness);
    }
    EXPECT_LT(trickled, versionLine.size()) << "cut while it still trickled";
    EXPECT_TRUE(exitedWith(asksForNothing.awaitExit(kLateness), 255)) << asksForNothing.output();
    EXPECT_TRUE(service().awaitLog("no handshake within 10 s", 2)) << service().log();
    EXPECT_TRUE(service().awaitLog("no shell asked for within 10 s")) << service().log();

    EXPECT_TRUE(refreshed(viewer, 3)) << "the viewer still sees the tree";
    expectEndedBySpace(viewer, service().log());
}

TEST_F(Hostile, AResetAndAClientThatNeverReadsAreDroppedWhileAViewerWatches) {
    Relay resetting(port());
    Relay neverReading(port());
    PtyTerminal reset(usualViewer(Persona::Plain), PtyTerminal::program(sshCommand(resetting.port())));
    // A terminal that answers no question is sent each refresh as its link takes it, with no round
    // trip between: behind a client that stopped reading, what the service sends soon waits.
    PtyTerminal stalled(viewerSetup(Persona::Silent, 100, 40),
                        PtyTerminal::program(sshCommand(neverReading.port())));
    PtyTerminal viewer(usualViewer(Persona::Plain), PtyTerminal::program(sshCommand(port())));
    for (PtyTerminal* each : {&reset, &stalled, &viewer}) {
        ASSERT_TRUE(refreshed(*each, 2)) << service().log();
    }
    const std::size_t watchingKb = residentKb(service().child().pid());

    resetting.resetServiceSide();
    ASSERT_TRUE(service().awaitLog("the client went")) << service().log();
    EXPECT_TRUE(refreshed(viewer, 3)) << "the viewer goes on after the reset";

    neverReading.stopReading();
    const auto stoppedAt = Clock::now();
    // The drop comes after the stall's 15 s, counted once the client's buffers are full.
    const auto dropped = [](const std::string& log) {
        return countOf(log, "the client read nothing for 15 s") > 0;
    };
    while (Clock::now() < stoppedAt + 30s && !dropped(service().log())) {
        viewer.readUntil([](const TerminalModel&) { return false; }, 100ms);
        stalled.readUntil([](const TerminalModel&) { return false; }, 10ms);
        service().child().readUntil(dropped, 100ms);
    }
    EXPECT_EQ(countOf(service().log(), "the client read nothing for 15 s"), 1U) << service().log();
#ifdef GLIMMER_SANITIZED
    // The sanitizer's quarantine keeps what the service frees: its resident memory tells nothing.
    std::cout << "the service's memory is not held here under the sanitizer (bench/serve-load.py holds it)\n";
    static_cast<void>(watchingKb);
#else
    EXPECT_LT(residentKb(service().child().pid()), watchingKb + 4096)
        << "a client that never reads costs the service no more memory as time goes on";
#endif
    EXPECT_TRUE(refreshed(viewer, 3)) << "the viewer goes on after the drop";
    expectEndedBySpace(viewer, service().log());
}

struct WindowCase {
    std::string name;
    std::pair<int, int> windowCells;  // what the client's window size claims
    std::string shownAs;              // what the service's line says of the picture
};

class OddWindow : public Hostile, public ::testing::WithParamInterface<WindowCase> {};

// A size of nothing is taken as the usual terminal's, a huge one is cut to the largest served.
TEST_P(OddWindow, StillGetsAPictureAndEndsClean) {
    PtySetup setup = usualViewer(Persona::Plain);
    setup.windowCells = GetParam().windowCells;
    setup.pixelsInWindowSize = false;
    PtyTerminal odd(setup, PtyTerminal::program(sshCommand(port())));
    ASSERT_TRUE(refreshed(odd, 1)) << service().log();
    expectEndedBySpace(odd, service().log());
    EXPECT_TRUE(service().awaitLog(", " + GetParam().shownAs + ", ")) << service().log();
    EXPECT_TRUE(service().awaitLog("ended by Space")) << service().log();
}

INSTANTIATE_TEST_SUITE_P(Sizes, OddWindow,
                         ::testing::Values(WindowCase{"Zero", {0, 0}, "symbols 0x0"},
                                           WindowCase{"Huge", {65535, 65535}, "symbols 1000x1000"}),
                         CaseName{});

TEST_F(Hostile, AStormOfWindowChangesStallsNoOtherViewer) {
    PtyTerminal stormy(viewerSetup(Persona::Kitty, 64, 25), PtyTerminal::program(sshCommand(port())));
    PtyTerminal viewer(usualViewer(Persona::Plain), PtyTerminal::program(sshCommand(port())));
    ASSERT_TRUE(refreshed(stormy, 2)) << service().log();
    ASSERT_TRUE(refreshed(viewer, 2)) << service().log();

    const int before = viewer.model().refreshes();
    const auto stormEnds = Clock::now() + 1s;
    for (int change = 0; change < 300 && Clock::now() < stormEnds; ++change) {
        stormy.resize(40 + change % 60, 15 + change % 30);
        stormy.readUntil([](const TerminalModel&) { return false; }, 1ms);
        viewer.readUntil([](const TerminalModel&) { return false; }, 1ms);
    }
    // A pass is four pauses: the other viewer is refreshed at least once a pass through the storm.
    const auto onePass = 4 * std::chrono::milliseconds(std::atoi(kPauseMs));
    EXPECT_TRUE(
        viewer.readUntil([before](const TerminalModel& model) { return model.refreshes() >= before + 3; },
                         std::chrono::duration_cast<std::chrono::milliseconds>(3 * onePass + 2s)))
        << service().log();
    expectEndedBySpace(viewer, service().log());
    stormy.resize(64, 25);
    ASSERT_TRUE(refreshed(stormy, 1)) << service().log();
    expectEndedBySpace(stormy, service().log());
}

struct LimitCase {
    std::string name;
    int held;     // connections that stay open, saying nothing
    int passing;  // connections opened and closed at once, one after the other
    std::string refusal;
    std::chrono::milliseconds refill;  // after which one more is welcome
};

class AddressLimit : public Hostile, public ::testing::WithParamInterface<LimitCase> {};

// The connection beyond the limit is closed at once, before the service says a word, and told in
// the service's line; those before it go on, and once the limit allows, a viewer gets the tree.
TEST_P(AddressLimit, RefusesTheOneBeyondAndLetsTheOthersGoOn) {
    const LimitCase& limit = GetParam();
    std::vector<std::unique_ptr<RawClient>> held;
    held.reserve(static_cast<std::size_t>(limit.held));
    for (int index = 0; index < limit.held; ++index) {
        held.push_back(std::make_unique<RawClient>(port()));
    }
    // Each one passing is gone before the next comes, so that only the rate counts against it. A
    // token comes back each second: a slow machine may fit one more in before the refusal.
    constexpr int kMostTokensBack = 5;
    const auto started = Clock::now();
    int passed = 0;
    std::unique_ptr<RawClient> refused = std::make_unique<RawClient>(port());
    for (refused->read(2s); passed < limit.passing + kMostTokensBack && !refused->closedAfter();
         refused->read(2s)) {
        refused->close();
        ++passed;
        ASSERT_TRUE(service().awaitLog("no handshake", static_cast<std::size_t>(passed))) << service().log();
        refused = std::make_unique<RawClient>(port());
    }
    const auto tokensBack = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
    EXPECT_GE(passed, limit.passing);
    EXPECT_LE(passed, limit.passing + tokensBack);
    ASSERT_TRUE(refused->closedAfter()) << service().log();
    EXPECT_LT(*refused->closedAfter(), 1s);
    EXPECT_EQ(refused->received(), "") << "refused before the service's version line";
    ASSERT_TRUE(service().awaitLog(", no picture, 0.0 s, refused: " + limit.refusal)) << service().log();
    EXPECT_EQ(countOf(service().log(), "refused: "), 1U) << service().log();

    for (const auto& client : held) {
        client->read(2s);
        EXPECT_FALSE(client->closedAfter()) << "the ones before go on";
        EXPECT_EQ(client->received().rfind("SSH-2.0-", 0), 0U) << "and were greeted";
    }
    held.clear();
    ASSERT_TRUE(service().awaitLog("no handshake", static_cast<std::size_t>(passed + limit.held)))
        << service().log();
    std::this_thread::sleep_for(limit.refill);
    PtyTerminal viewer(usualViewer(Persona::Plain), PtyTerminal::program(sshCommand(port())));
    ASSERT_TRUE(refreshed(viewer, 1)) << service().log();
    expectEndedBySpace(viewer, service().log());
}

INSTANTIATE_TEST_SUITE_P(
    FromOneAddress, AddressLimit,
    ::testing::Values(LimitCase{"EightAtOnce", 8, 0, "too many connections from this address", 0ms},
                      LimitCase{"TenInARow", 0, 10, "connecting too fast from this address", 1100ms}),
    CaseName{});

}  // namespace
}  // namespace glimmer::test
