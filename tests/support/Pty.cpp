/*
 * Runs code under test on a pseudo-terminal, either in the test process or in a forked child.
 * PtyChild opens the pair and a pipe, then forks; the child puts the slave on its standard
 * descriptors, waits for a byte on the pipe, runs the body and exits with its result. In the
 * parent, readFor() gathers the child's output into one buffer; nextLine() cuts lines from it, and
 * awaitStatus() keeps it filling while it polls for the end. go() must come first, since the body
 * waits for it.
 */
#include "support/Pty.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/console/WriteAll.h"

namespace glimmer::test {

namespace {

using Clock = std::chrono::steady_clock;

// The body's result becomes the exit status, of which the kernel keeps the low eight bits: 256
// would read as 0. An exception ends as 101 instead of unwinding into the test code copied by the
// fork.
[[noreturn]] void runChild(int goFd, const PtyChild::Body& body) {
    // A child that dies by SIGQUIT or a fault must not leave core files behind.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const ChildSide side{goFd};
    side.awaitGo();
    int code = 100;
    try {
        code = body(side);
    } catch (...) {
        code = 101;
    }
    // _exit skips the exit handlers and stdio buffers inherited from the test process, which exit
    // would run and flush a second time.
    _exit(code);
}

// The slave side as the child's standard input, output and error.
void takeTerminal(PtyChild::Session session, int slave) {
    if (session == PtyChild::Session::Own) {
        login_tty(slave);  // a new session, the terminal its controlling one
        return;
    }
    // The group is new but the session stays the parent's, so the group is not orphaned; in an
    // orphaned one the kernel discards terminal stops such as SIGTSTP.
    setpgid(0, 0);
    for (int fd = 0; fd < 3; ++fd) {
        dup2(slave, fd);
    }
    close(slave);
}

}  // namespace

PseudoTerminal::PseudoTerminal(const std::optional<winsize>& window) {
    winsize size = window.value_or(winsize{});
    // Without a window the size pointer is null, and openpty sets no size.
    if (openpty(&m_master, &m_slave, nullptr, nullptr, window ? &size : nullptr) != 0) {
        throw std::runtime_error(std::string("cannot open a pseudo-terminal: ") + std::strerror(errno));
    }
}

PseudoTerminal::~PseudoTerminal() {
    closeMaster();
    closeSlave();
}

// Everything must go out in one write; a short count throws like an error, though part of the
// bytes is then already typed.
void PseudoTerminal::type(std::string_view bytes) const {
    if (::write(m_master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("cannot type on the pseudo-terminal");
    }
}

// In canonical mode the slave turns readable only once a whole line has come, so bytes without a
// newline run into the timeout. So does a call after closeSlave(), because poll ignores a negative
// descriptor.
bool PseudoTerminal::awaitArrival(std::chrono::milliseconds timeout) const {
    pollfd readable{m_slave, POLLIN, 0};
    return ::poll(&readable, 1, static_cast<int>(timeout.count())) == 1;
}

// Asked through the master, which on Linux reports the slave's modes, so it still works after
// closeSlave().
termios PseudoTerminal::modes() const {
    termios modes{};
    tcgetattr(m_master, &modes);
    return modes;
}

// When the size changes, the kernel sends SIGWINCH to the terminal's foreground process group.
void PseudoTerminal::setWindowSize(const winsize& window) const {
    ioctl(m_master, TIOCSWINSZ, &window);
}

void PseudoTerminal::closeMaster() {
    if (m_master >= 0) {
        close(m_master);
        m_master = -1;
    }
}

void PseudoTerminal::closeSlave() {
    if (m_slave >= 0) {
        close(m_slave);
        m_slave = -1;
    }
}

// Takes one byte, so each go() releases one wait. A signal handler that interrupts the read does
// not count as a go, but a closed pipe does end the wait.
void ChildSide::awaitGo() const {
    char byte = 0;
    while (::read(goFd, &byte, 1) < 0 && errno == EINTR) {
    }
}

void ChildSide::say(std::string_view line) const {
    std::string text(line);
    text += '\n';
    writeAll(STDERR_FILENO, text);
}

PtyChild::PtyChild(Session session, const Body& body, const std::optional<winsize>& window)
    : m_terminal(window) {
    int goPipe[2];
    if (pipe(goPipe) != 0) {
        throw std::runtime_error("cannot make the go pipe");
    }
    m_pid = fork();
    if (m_pid == 0) {
        close(goPipe[1]);
        // A master copy kept here would stop the terminal from hanging up when the parent closes
        // its own.
        close(m_terminal.master());
        takeTerminal(session, m_terminal.slave());
        runChild(goPipe[0], body);
    }
    if (m_pid > 0 && session == Session::ParentsJob) {
        // Parent and child both set the group, so it exists whichever runs first after the fork,
        // and a job signal sent right after construction finds it.
        setpgid(m_pid, m_pid);
    }
    // While the parent held a slave descriptor, the master would never report that the child's
    // side had closed.
    m_terminal.closeSlave();
    close(goPipe[0]);
    m_go = goPipe[1];
    if (m_pid < 0) {
        throw std::runtime_error("cannot start the child");
    }
}

// SIGKILL also ends a stopped child, and the wait leaves no zombie. A reaped pid is not signalled,
// as the kernel may have given it to another process.
PtyChild::~PtyChild() {
    if (!m_reaped && m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    close(m_go);
}

void PtyChild::go() const {
    writeAll(m_go, "g");
}

void PtyChild::type(std::string_view bytes) const {
    writeAll(m_terminal.master(), bytes);
}

void PtyChild::signal(int number) const {
    kill(m_pid, number);
}

void PtyChild::setWindowSize(const winsize& window) const {
    m_terminal.setWindowSize(window);
}

termios PtyChild::modes() const {
    return m_terminal.modes();
}

bool PtyChild::readFor(std::chrono::milliseconds timeout) {
    if (m_closed) {
        return false;
    }
    // A hangup makes poll return too, so the read below runs and finds the end.
    pollfd readable{m_terminal.master(), POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(timeout.count())) <= 0) {
        return false;
    }
    std::array<char, 65536> bytes{};
    const ssize_t got = ::read(m_terminal.master(), bytes.data(), bytes.size());
    if (got <= 0) {
        // Every slave descriptor is closed (EIO): the child has ended.
        m_closed = got == 0 || (errno != EINTR && errno != EAGAIN);
        return false;
    }
    const std::string_view chunk(bytes.data(), static_cast<std::size_t>(got));
    m_output.append(chunk);
    if (m_reader) {
        m_reader(chunk);
    }
    return true;
}

// Searches before it looks at the clock, so a buffered line is returned even with a zero timeout
// or a closed terminal. With "ab\r\ncd" buffered, the newline is at 3: "ab" is returned,
// m_lineStart becomes 4, and "cd" waits for its own newline.
std::optional<std::string> PtyChild::nextLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const std::size_t end = m_output.find('\n', m_lineStart);
        if (end != std::string::npos) {
            std::string line;
            for (std::size_t at = m_lineStart; at < end; ++at) {
                if (m_output[at] != '\r') {
                    line += m_output[at];
                }
            }
            m_lineStart = end + 1;
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || m_closed) {
            return std::nullopt;
        }
        readFor(left);
    }
}

std::optional<int> PtyChild::awaitStatus(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        // WUNTRACED reports stops as well. A stop leaves m_reaped false, so the child can be
        // awaited again and the destructor still kills it.
        const pid_t got = waitpid(m_pid, &status, WNOHANG | WUNTRACED);
        if (got == m_pid) {
            m_reaped = WIFEXITED(status) || WIFSIGNALED(status);
            return status;
        }
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        // The read of at most one millisecond also paces the loop.
        if (!readFor(std::chrono::milliseconds(1)) && m_closed) {
            ::usleep(1000);  // nothing more to read: the end is near, no need to spin
        }
    }
}

// Differences are joined in one string, flags in octal: local flags 05 against 01 give "c_lflag
// 05, found 01; ".
std::string modesDifference(const termios& expected, const termios& actual) {
    struct Field {
        const char* name;
        tcflag_t termios::*member;
    };
    static constexpr std::array<Field, 4> kFields{{
        {"c_iflag", &termios::c_iflag},
        {"c_oflag", &termios::c_oflag},
        {"c_cflag", &termios::c_cflag},
        {"c_lflag", &termios::c_lflag},
    }};
    std::string difference;
    char line[96];
    for (const Field& field : kFields) {
        if (expected.*field.member != actual.*field.member) {
            std::snprintf(line, sizeof line, "%s %#o, found %#o; ", field.name, expected.*field.member,
                          actual.*field.member);
            difference += line;
        }
    }
    for (std::size_t index = 0; index < NCCS; ++index) {
        if (expected.c_cc[index] != actual.c_cc[index]) {
            std::snprintf(line, sizeof line, "c_cc[%zu] %d, found %d; ", index, expected.c_cc[index],
                          actual.c_cc[index]);
            difference += line;
        }
    }
    if (cfgetispeed(&expected) != cfgetispeed(&actual) || cfgetospeed(&expected) != cfgetospeed(&actual)) {
        difference += "line speed; ";
    }
    return difference;
}

}  // namespace glimmer::test
