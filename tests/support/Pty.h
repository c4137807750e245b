#pragma once
// Pseudo-terminals for the tests, in two shapes over one opening of the pair:
//   PseudoTerminal  the pair in the test process itself: the test types on the master side and the
//                   code under test reads the slave side as it would read its terminal;
//   PtyChild        a child process on the slave side, driven from the test: the test types on
//                   the master side, reads what the child writes there (a reader may watch every
//                   chunk as it comes), resizes the window, sends signals and watches how it ends.
// The child runs its body only after the test calls go(), so that the test can record the
// terminal's modes first.

#include <sys/ioctl.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace glimmer::test {

class PseudoTerminal {
public:
    // With a window size given, the terminal starts with it (columns, rows and pixels).
    explicit PseudoTerminal(const std::optional<winsize>& window = std::nullopt);
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    ~PseudoTerminal();

    [[nodiscard]] int master() const { return m_master; }
    [[nodiscard]] int slave() const { return m_slave; }

    void type(std::string_view bytes) const;
    // Waits until typed bytes have reached the slave side, without reading them.
    [[nodiscard]] bool awaitArrival(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    [[nodiscard]] termios modes() const;
    void setWindowSize(const winsize& window) const;
    // Hangs the terminal up, as closing a terminal window does.
    void closeMaster();
    // Leaves the slave side to a child alone, so that the master sees its end.
    void closeSlave();

private:
    int m_master = -1;
    int m_slave = -1;
};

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
    // Told every chunk the child writes, as it arrives.
    using Reader = std::function<void(std::string_view)>;

    PtyChild(Session session, const Body& body, const std::optional<winsize>& window = std::nullopt);
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;
    ~PtyChild();

    void go() const;
    void type(std::string_view bytes) const;
    void signal(int number) const;
    void setWindowSize(const winsize& window) const;
    void setReader(Reader reader) { m_reader = std::move(reader); }
    [[nodiscard]] termios modes() const;
    [[nodiscard]] pid_t pid() const { return m_pid; }
    // Everything the child has written so far.
    [[nodiscard]] const std::string& output() const { return m_output; }

    // Reads what the child writes within `timeout`; false when nothing came (or the child has
    // closed the terminal).
    bool readFor(std::chrono::milliseconds timeout);
    // The next line the child wrote (carriage returns dropped); nullopt when none came in time or
    // the child has closed the terminal.
    std::optional<std::string> nextLine(std::chrono::milliseconds timeout = kPatience);
    // The wait status once the child ends (or stops); nullopt when it did neither in time. Reads
    // meanwhile, so that a child writing a lot never blocks on a full terminal.
    std::optional<int> awaitStatus(std::chrono::milliseconds timeout = kPatience);

    static constexpr std::chrono::milliseconds kPatience{5000};

private:
    PseudoTerminal m_terminal;
    Reader m_reader;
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
