// glimmer --serve behind a load balancer: Debian's haproxy on loopback in front of two instances
// (round robin), sending each connection's PROXY v2 header. The viewers connect from one loopback
// address, haproxy reaches the instances from another, the one they are told is their balancer:
// each viewer sees the exact picture and is logged as itself, never as haproxy. What comes from
// the balancer without a whole header is refused, and holds up no one meanwhile.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ssh/ServeSupport.h"
#include "support/TemporaryDirectory.h"
#include "terminal/PictureCheck.h"

namespace glimmer {
namespace {

using namespace std::chrono_literals;
using namespace test;  // the service's tests' own helpers (ServeSupport.h)

// haproxy reaches the instances from here, and the instances take it for their balancer.
constexpr const char* kBalancer = "127.0.0.3";
// The viewers connect to haproxy from here.
constexpr const char* kViewers = "127.0.0.2";

const std::string kSignature("\r\n\r\n\0\r\nQUIT\n", 12);

std::string haproxyProgram() {
    const std::string onPath = programOnPath("haproxy");
    // Debian puts it in /usr/sbin, which an ordinary user's PATH may leave out.
    return !onPath.empty() || ::access("/usr/sbin/haproxy", X_OK) != 0 ? onPath : "/usr/sbin/haproxy";
}

#define REQUIRE_HAPROXY()                                                               \
    ASSERT_FALSE(haproxyProgram().empty()) << "haproxy is not installed: run "          \
                                              "scripts/install-deps.sh --tests (it is " \
                                              "the load balancer these tests put in front)"

sockaddr_in loopback(const char* address, int port) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address, &where.sin_addr);
    return where;
}

// A TCP connection from `from` to the service at 127.0.0.1:`port`; -1 when it cannot be made.
int connectFrom(const char* from, int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in source = loopback(from, 0);
    const sockaddr_in service = loopback("127.0.0.1", port);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(socket, reinterpret_cast<const sockaddr*>(&service), sizeof service) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// Whether the other end closed the connection within `timeout`, having sent nothing.
bool closedWithin(int socket, std::chrono::milliseconds timeout) {
    timeval wait{static_cast<long>(timeout.count() / 1000), static_cast<long>(timeout.count() % 1000) * 1000};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char byte = 0;
    return ::recv(socket, &byte, 1, 0) == 0;
}

// A port on loopback that nothing listens on now; 0 when none is given.
int freePort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where = loopback("127.0.0.1", 0);
    socklen_t length = sizeof where;
    const bool given = ::bind(socket, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0 &&
                       ::getsockname(socket, reinterpret_cast<sockaddr*>(&where), &length) == 0;
    ::close(socket);
    return given ? ntohs(where.sin_port) : 0;
}

// haproxy in the foreground, its configuration in the test's directory: round robin over the
// instances, each connection's header sent with it, and a health check of each. A second
// frontend, which refuses every connection, says when haproxy listens without a connection to
// the instances.
class Balancer {
public:
    Balancer(const std::filesystem::path& directory, const std::vector<int>& instances)
        : m_port(freePort()),
          m_readyPort(freePort()),
          m_child({haproxyProgram(), "-db", "-f", configured(directory, instances)}, {}) {}

    // Whether it takes connections, as soon as it does.
    bool awaitListening() {
        const auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline) {
            const int socket = connectFrom("127.0.0.1", m_readyPort);
            if (socket >= 0) {
                ::close(socket);
                return true;
            }
            m_child.readUntil([](const std::string&) { return false; }, 50ms);
        }
        return false;
    }
    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] const std::string& log() const { return m_child.output(); }

private:
    std::string configured(const std::filesystem::path& directory, const std::vector<int>& instances) const {
        const std::filesystem::path file = directory / "haproxy.cfg";
        std::ofstream config(file);
        config << "global\n  maxconn 64\n"
               << "defaults\n  mode tcp\n  timeout connect 5s\n  timeout client 60s\n  timeout server 60s\n"
               << "frontend ready\n  bind 127.0.0.1:" << m_readyPort << "\n  tcp-request connection reject\n"
               << "frontend viewers\n  bind 127.0.0.1:" << m_port << "\n  default_backend instances\n"
               << "backend instances\n  balance roundrobin\n  source " << kBalancer << "\n";
        for (std::size_t index = 0; index < instances.size(); ++index) {
            config << "  server instance" << index << " 127.0.0.1:" << instances[index]
                   << " send-proxy-v2 check inter 200ms\n";
        }
        return file.string();
    }

    int m_port;
    int m_readyPort;
    Child m_child;
};

// Each step of a pass lasts long enough for a loaded machine's viewer, one hop further off, to
// have answered for the picture before it before Space ends the view at the pass's end.
constexpr const char* kProxiedPauseMs = "300";

std::vector<std::string> behindTheBalancer() {
    return {"--proxy-from", std::string("10.9.8.7,") + kBalancer, "--time", "12:34:56.78", "--pause",
            kProxiedPauseMs};
}

TEST(Proxy, ViewersThroughHaproxySeeTheExactPictureEachLoggedAsItself) {
    REQUIRE_SSH_CLIENT();
    REQUIRE_HAPROXY();
    const TemporaryDirectory directory;
    // One after the other: the second takes the host key the first made, as instances behind one
    // name share theirs.
    Service first(directory.path(), behindTheBalancer());
    const int firstPort = first.awaitListening();
    Service second(directory.path(), behindTheBalancer());
    const std::vector<int> instances{firstPort, second.awaitListening()};
    ASSERT_NE(instances[0], 0) << first.log();
    ASSERT_NE(instances[1], 0) << second.log();
    Balancer balancer(directory.path(), instances);
    ASSERT_TRUE(balancer.awaitListening()) << balancer.log();

    const std::vector<std::string> viaBalancer{"-tt", "-o", std::string("BindAddress=") + kViewers};
    const PtySetup kittySetup = viewerSetup(Persona::Kitty, 64, 25);
    const PtySetup sixelSetup = viewerSetup(Persona::Sixel, 100, 30);
    PtyTerminal kitty(kittySetup, PtyTerminal::program(sshCommand(balancer.port(), viaBalancer)));
    PtyTerminal sixel(sixelSetup, PtyTerminal::program(sshCommand(balancer.port(), viaBalancer)));
    int kittyPasses = -2;
    int sixelPasses = -2;
    kitty.model().beforeLeavingAlternate = [&](const TerminalModel& model) {
        kittyPasses =
            passesShown(model, pixelLayout({64, 25, kittySetup.cellWidthPx, kittySetup.cellHeightPx}), 0);
    };
    sixel.model().beforeLeavingAlternate = [&](const TerminalModel& model) {
        sixelPasses =
            passesShown(model, pixelLayout({100, 30, sixelSetup.cellWidthPx, sixelSetup.cellHeightPx}, 6), 2);
    };
    ASSERT_TRUE(readBoth(kitty, sixel, [](const TerminalModel& model) { return model.refreshes() >= 3; }))
        << first.log() << second.log() << balancer.log();
    // One after the other, as a viewer's terminal answers only while the test reads it.
    kitty.type(" ");
    EXPECT_TRUE(exitedWith(kitty.awaitExit(), 0)) << first.log() << second.log();
    sixel.type(" ");
    EXPECT_TRUE(exitedWith(sixel.awaitExit(), 0)) << first.log() << second.log();
    EXPECT_GE(kittyPasses, 1) << "the kitty viewer's last picture is the scene after some pass";
    EXPECT_GE(sixelPasses, 1) << "and the sixel viewer's, of the other instance's scene";
    expectHandedBack(kitty, "kitty");
    expectHandedBack(sixel, "sixel");

    // One viewer each, named by the address it connected from; haproxy's own health checks, a
    // header of the LOCAL command, leave no line.
    for (Service* instance : {&first, &second}) {
        ASSERT_TRUE(instance->awaitLog("ended by Space")) << instance->log();
        EXPECT_EQ(countOf(instance->log(), "glimmer: " + std::string(kViewers) + ":"), 1U) << instance->log();
        EXPECT_EQ(countOf(instance->log(), "ended by Space"), 1U) << instance->log();
        EXPECT_EQ(countOf(instance->log(), kBalancer), 0U) << instance->log();
        EXPECT_EQ(countOf(instance->log(), "\n"), 2U)
            << "the start and the viewer's line: " << instance->log();
    }
    // Which instance each viewer reached is haproxy's choice; one reached each.
    const auto shows = [](const Service& instance, const char* view) {
        return instance.log().find(view) != std::string::npos;
    };
    EXPECT_TRUE((shows(first, ", kitty 64x25, ") && shows(second, ", sixel 100x30, ")) ||
                (shows(first, ", sixel 100x30, ") && shows(second, ", kitty 64x25, ")))
        << first.log() << second.log();
    EXPECT_EQ(balancer.log().find("DOWN"), std::string::npos)
        << "every health check passed: " << balancer.log();
}

TEST(Proxy, ABalancersConnectionIsItsHeadersClientAndWithoutAWholeHeaderIsRefusedHoldingUpNoOne) {
    REQUIRE_SSH_CLIENT();
    const TemporaryDirectory directory;
    Service service(directory.path(), behindTheBalancer());
    const int port = service.awaitListening();
    ASSERT_NE(port, 0) << service.log();

    // A plain SSH client at the balancer's address: its first bytes are no header.
    Child unproxied(sshCommand(port, {"-o", std::string("BindAddress=") + kBalancer}, {"ls"}), {});
    EXPECT_TRUE(exitedWith(unproxied.awaitExit(), 255)) << unproxied.output();
    EXPECT_TRUE(service.awaitLog(std::string(kBalancer) + ":")) << service.log();
    EXPECT_NE(service.log().find(", no picture, 0.0 s, refused: no PROXY header\n"), std::string::npos)
        << service.log();

    // Health checks, without a line: the LOCAL command, closed once read, and a bare connection
    // that closes without a word.
    const int check = connectFrom(kBalancer, port);
    ASSERT_GE(check, 0);
    const std::string local = kSignature + std::string("\x20\x00\x00\x00", 4);
    ASSERT_EQ(::send(check, local.data(), local.size(), MSG_NOSIGNAL), static_cast<ssize_t>(local.size()));
    EXPECT_TRUE(closedWithin(check, 2s));
    ::close(check);
    const int bare = connectFrom(kBalancer, port);
    ASSERT_GE(bare, 0);
    ::close(bare);

    // An IPv6 client the header names, which then goes without a handshake, is logged as itself.
    const int named = connectFrom(kBalancer, port);
    ASSERT_GE(named, 0);
    const std::string fromIpv6 = kSignature + std::string("\x21\x21\x00\x24", 4) +
                                 std::string("\x20\x01\x0d\xb8", 4) + std::string(11, '\0') + "\x07" +
                                 std::string("\x20\x01\x0d\xb8", 4) + std::string(11, '\0') + "\x01" +
                                 "\x9c\x40\x08\xae";
    ASSERT_EQ(::send(named, fromIpv6.data(), fromIpv6.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(fromIpv6.size()));
    ::close(named);
    EXPECT_TRUE(service.awaitLog("glimmer: [2001:db8::7]:40000, no picture, ")) << service.log();

    // Half a header, and nothing more: while it waits, a client from elsewhere is served as without
    // a balancer (and refused for its command), then the half header is let go.
    const auto connecting = Clock::now();
    const int stalled = connectFrom(kBalancer, port);
    ASSERT_GE(stalled, 0);
    ASSERT_EQ(::send(stalled, kSignature.data(), 8, MSG_NOSIGNAL), 8);
    Child direct(sshCommand(port, {}, {"ls"}), {});
    EXPECT_TRUE(exitedWith(direct.awaitExit(), 1)) << direct.output();
    EXPECT_EQ(direct.output(), "glimmer: no commands here, only the picture: connect with a plain ssh\r\n");
    EXPECT_LT(Clock::now() - connecting, 3s) << "served while the balancer's header was still awaited";
    EXPECT_TRUE(closedWithin(stalled, 5s));
    EXPECT_GE(Clock::now() - connecting, 3s);
    ::close(stalled);
    EXPECT_TRUE(service.awaitLog("refused: no PROXY header within 3 s")) << service.log();

    EXPECT_EQ(countOf(service.log(), "\n"), 5U)
        << "the start, the refused two, the IPv6 client's and the command: " << service.log();
    EXPECT_TRUE(endedBy(service.end(), SIGTERM));
}

}  // namespace
}  // namespace glimmer
