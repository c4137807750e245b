#pragma once
// A child process on a fresh pseudo-terminal, driven from the test: the test types on the master
// side, reads what the child writes there, sends it signals and watches how it ends. The child
// runs `body` only after the test calls go(), so the test can record the terminal's modes first.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace glimmer::test {

// What the child's body may do to talk to the test.
struct ChildSide {
    int goFd = -1;
    // Blocks until the test calls go() once more.
    void awaitGo() const;
    // One line to the test, through the terminal.
    void say(std::string_view line) const;
};

class PtyChild {
public:
    enum class Session {
        Own,         // a session of its own with the terminal as its controlling terminal
        ParentsJob,  // a job in the test's session, as a shell runs one; stops really stop
    };
    using Body = std::function<int(const ChildSide&)>;

    PtyChild(Session session, const Body& body);
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;
    ~PtyChild();

    void go() const;
    void type(std::string_view bytes) const;
    void signal(int number) const;
    [[nodiscard]] termios modes() const;

    // The next line the child wrote (carriage returns dropped); nullopt when none came in time or
    // the child has closed the terminal.
    std::optional<std::string> nextLine(std::chrono::milliseconds timeout = kPatience);
    // The wait status once the child ends (or stops); nullopt when it did neither in time.
    std::optional<int> awaitStatus(std::chrono::milliseconds timeout = kPatience);

    static constexpr std::chrono::milliseconds kPatience{5000};

private:
    void readFor(std::chrono::milliseconds timeout);

    int m_master = -1;
    int m_go = -1;
    pid_t m_pid = -1;
    bool m_reaped = false;
    bool m_closed = false;
    std::string m_output;
    std::size_t m_lineStart = 0;
};

// Empty when both hold the same modes, else the fields that differ.
std::string modesDifference(const termios& expected, const termios& actual);

}  // namespace glimmer::test
