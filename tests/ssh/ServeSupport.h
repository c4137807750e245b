#pragma once
// What the service's tests share: the program serving on loopback as a child whose log they read,
// the OpenSSH client's command line, and the checks of what a viewer was shown.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal/TerminalPictureLayout.h"
#include "terminal/PtyTerminal.h"

namespace glimmer::test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A pass of four pauses of this length: long enough for a viewer to be probed within one, short
// enough for a test of a few passes.
constexpr const char* kPauseMs = "100";
// More passes than any of these tests lasts.
constexpr int kMostPasses = 300;

// The program of that name on PATH, empty when there is none.
std::string programOnPath(const std::string& name);
std::vector<char*> argvOf(const std::vector<std::string>& arguments);

// A child whose standard output and error the test reads, standard input /dev/null.
class Child {
public:
    Child(const std::vector<std::string>& arguments,
          const std::vector<std::pair<std::string, std::string>>& environment) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            throw std::runtime_error("no pipe");
        }
        const std::vector<char*> argv = argvOf(arguments);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int nothing = ::open("/dev/null", O_RDONLY);
            ::dup2(nothing, STDIN_FILENO);
            ::dup2(ends[1], STDOUT_FILENO);
            ::dup2(ends[1], STDERR_FILENO);
            for (const auto& [name, value] : environment) {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(ends[1]);
        m_output = ends[0];
        ::fcntl(m_output, F_SETFL, O_NONBLOCK);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (!m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_output);
    }

    void signal(int number) const { ::kill(m_pid, number); }
    [[nodiscard]] pid_t pid() const { return m_pid; }
    [[nodiscard]] const std::string& output() const { return m_text; }

    // Reads until `done` holds of what the child wrote, or it closed its output, or the time is up.
    bool readUntil(const std::function<bool(const std::string&)>& done,
                   std::chrono::milliseconds timeout = 10s) {
        const auto deadline = Clock::now() + timeout;
        while (!done(m_text)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd readable{m_output, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
                return false;
            }
            char bytes[4096];
            const ssize_t got = ::read(m_output, bytes, sizeof bytes);
            if (got <= 0) {
                return done(m_text);
            }
            m_text.append(bytes, static_cast<std::size_t>(got));
        }
        return true;
    }
    // The wait status once the child ended, reading its output meanwhile; nullopt when it did not
    // end in time.
    std::optional<int> awaitExit(std::chrono::milliseconds timeout = 15s) {
        const auto deadline = Clock::now() + timeout;
        while (!m_status && Clock::now() < deadline) {
            readUntil([](const std::string&) { return false; }, 50ms);
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_status = status;
            }
        }
        readUntil([](const std::string&) { return false; }, 0ms);
        return m_status;
    }

private:
    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_text;
    std::optional<int> m_status;
};

bool exitedWith(const std::optional<int>& status, int code);
bool endedBy(const std::optional<int>& status, int signal);
std::size_t countOf(const std::string& text, const std::string& part);

// The service on a port the system chooses, its state (the host key) in the test's directory.
class Service {
public:
    explicit Service(const std::filesystem::path& directory, std::vector<std::string> more = {})
        : m_child(arguments(std::move(more)), {{"XDG_STATE_HOME", (directory / "state").string()}}) {}

    static std::vector<std::string> arguments(std::vector<std::string> more) {
        std::vector<std::string> all{GLIMMER_BINARY, "--serve", "127.0.0.1:0"};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }

    // The port, once the service says it listens; 0 when it never does.
    int awaitListening() {
        const std::string said = "serving on 127.0.0.1:";
        m_child.readUntil([&](const std::string& text) {
            const std::size_t at = text.find(said);
            return at != std::string::npos && text.find('\n', at) != std::string::npos;
        });
        const std::size_t at = m_child.output().find(said);
        return at == std::string::npos ? 0 : std::atoi(m_child.output().c_str() + at + said.size());
    }
    // The host key's fingerprint the start line names.
    [[nodiscard]] std::string fingerprint() const {
        const std::size_t at = log().find("SHA256:");
        return at == std::string::npos ? "" : log().substr(at, log().find('\n', at) - at);
    }
    bool awaitLog(const std::string& part, std::size_t count = 1) {
        return m_child.readUntil([&](const std::string& text) { return countOf(text, part) >= count; });
    }
    std::optional<int> end(int signal = SIGTERM) {
        m_child.signal(signal);
        return m_child.awaitExit();
    }
    [[nodiscard]] const std::string& log() const { return m_child.output(); }
    Child& child() { return m_child; }

private:
    Child m_child;
};

// How OpenSSH's programs are run here: no configuration of the user's or the system's, no host
// key kept, no question asked; and, where `quiet`, no notes of their own beside what the service says.
enum class ClientNotes : bool { Shown, Quiet };
std::vector<std::string> clientOptions(ClientNotes notes = ClientNotes::Quiet);

// The OpenSSH client's command line for the service on `port`, with `more` before the host and
// `command` after it. No configuration of the user's or the system's, no host key kept.
std::vector<std::string> sshCommand(int port, const std::vector<std::string>& more = {"-tt"},
                                    const std::vector<std::string>& command = {});

// Every case needs the real client; a machine without it fails, never passes in silence.
#define REQUIRE_SSH_CLIENT()                                                                  \
    ASSERT_FALSE(programOnPath("ssh").empty()) << "the OpenSSH client is not installed: run " \
                                                  "scripts/install-deps.sh --tests"

// The number of passes after which the scene seeded from the tests' time of day shows exactly
// what the glass showed at its last refresh; -1 when no pass up to kMostPasses does.
int passesShown(const TerminalModel& model, const PictureLayout& layout, int tolerance);

// Reads both terminals in turn, so that neither's questions wait for the other's, until each holds.
bool readBoth(PtyTerminal& first, PtyTerminal& second, const std::function<bool(const TerminalModel&)>& done);

void expectHandedBack(PtyTerminal& terminal, const char* who);

PtySetup viewerSetup(Persona persona, int columns, int rows);

}  // namespace glimmer::test
