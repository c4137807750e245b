#include "PtyTerminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/console/WriteAll.h"

namespace glimmer::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kKittyQuestion = "\x1b_Gi=31,s=1,v=1,a=q";
constexpr std::string_view kCellSizeQuestion = "\x1b[16t";
constexpr std::string_view kDeviceAttributesQuestion = "\x1b[c";
constexpr std::string_view kSixelGeometryQuestion = "\x1b[?2;1S";
// Far enough back to find a question split between two reads.
constexpr std::size_t kQuestionOverlap = 64;

std::string_view deviceAttributesOf(Persona persona) {
    switch (persona) {
        case Persona::Kitty: return "\x1b[?62;c";  // as kitty writes it, the last parameter empty
        case Persona::Sixel: return "\x1b[?62;4;9;22c";
        case Persona::Plain: return "\x1b[?1;2c";
        case Persona::Late: return "\x1b[?62;4;22c";
        case Persona::Garbled: return "1;2c junk \x1b[?1;2c";
        case Persona::Silent: break;
    }
    return {};
}

}  // namespace

PtyTerminal::PtyTerminal(PtySetup setup, const Body& body)
    : m_setup(std::move(setup)),
      m_model(m_setup.columns, m_setup.rows, m_setup.cellWidthPx, m_setup.cellHeightPx) {
    for (std::size_t index = 0; index < m_colourQuestions.size(); ++index) {
        m_colourQuestions[index] = "\x1b]4;" + std::to_string(index) + ";?\x1b\\";
    }
    if (m_setup.colours16) {
        m_model.setColours16(*m_setup.colours16);
    }
    winsize window{};
    const auto [windowColumns, windowRows] = m_setup.windowCells.value_or(std::pair{m_setup.columns, m_setup.rows});
    window.ws_col = static_cast<unsigned short>(windowColumns);
    window.ws_row = static_cast<unsigned short>(windowRows);
    if (m_setup.pixelsInWindowSize) {
        window.ws_xpixel = static_cast<unsigned short>(m_setup.columns * m_setup.cellWidthPx);
        window.ws_ypixel = static_cast<unsigned short>(m_setup.rows * m_setup.cellHeightPx);
    }
    int go[2];
    if (::pipe(go) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    m_started = Clock::now();
    m_pid = forkpty(&m_master, nullptr, nullptr, &window);
    if (m_pid < 0) {
        throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    }
    if (m_pid == 0) {
        ::close(go[1]);
        char byte = 0;
        while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::close(go[0]);
        for (const auto& [name, value] : m_setup.environment) {
            if (value.empty()) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        _exit(body());
    }
    ::close(go[0]);
    m_modesAtStart = modes();
    writeAll(go[1], "g");
    ::close(go[1]);
}

PtyTerminal::~PtyTerminal() {
    if (!m_reaped) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    ::close(m_master);
}

PtyTerminal::Body PtyTerminal::program(std::vector<std::string> arguments) {
    return [arguments = std::move(arguments)]() {
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        return 127;
    };
}

void PtyTerminal::type(std::string_view bytes) const { writeAll(m_master, bytes); }

void PtyTerminal::setWindowSize() const {
    winsize window{};
    const auto [windowColumns, windowRows] = m_setup.windowCells.value_or(std::pair{m_setup.columns, m_setup.rows});
    window.ws_col = static_cast<unsigned short>(windowColumns);
    window.ws_row = static_cast<unsigned short>(windowRows);
    if (m_setup.pixelsInWindowSize) {
        window.ws_xpixel = static_cast<unsigned short>(m_setup.columns * m_setup.cellWidthPx);
        window.ws_ypixel = static_cast<unsigned short>(m_setup.rows * m_setup.cellHeightPx);
    }
    ioctl(m_master, TIOCSWINSZ, &window);
}

void PtyTerminal::resize(int columns, int rows) {
    m_setup.columns = columns;
    m_setup.rows = rows;
    m_model.resize(columns, rows);
    setWindowSize();
}

void PtyTerminal::signal(int number) const { ::kill(m_pid, number); }

termios PtyTerminal::modes() const {
    termios modes{};
    tcgetattr(m_master, &modes);
    return modes;
}

bool PtyTerminal::readUntil(const std::function<bool(const TerminalModel&)>& done,
                            std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done(m_model)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= std::chrono::milliseconds::zero() || !readFor(left)) {
            return done(m_model);
        }
    }
    return true;
}

std::optional<int> PtyTerminal::awaitExit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
        if (ended == m_pid) {
            m_reaped = true;
            while (readFor(std::chrono::milliseconds(20))) {
            }
            return status;
        }
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        if (!readFor(std::chrono::milliseconds(10))) {
            ::usleep(2000);
        }
    }
}

void PtyTerminal::settle(std::chrono::milliseconds quiet) {
    while (readFor(quiet)) {
    }
}

// False when nothing more came in time (or the child's side is closed).
bool PtyTerminal::readFor(std::chrono::milliseconds timeout) {
    if (m_closed) {
        return false;
    }
    sendLateAnswers();
    if (!m_lateAnswers.empty()) {
        const auto untilDue = std::chrono::ceil<std::chrono::milliseconds>(m_lateAnswersDue - Clock::now());
        timeout = std::clamp(untilDue, std::chrono::milliseconds(1), timeout);
    }
    pollfd readable{m_master, POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(timeout.count())) <= 0) {
        return !m_lateAnswers.empty();
    }
    std::array<char, 65536> buffer{};
    const ssize_t got = ::read(m_master, buffer.data(), buffer.size());
    if (got <= 0) {
        m_closed = errno != EINTR && errno != EAGAIN;
        return false;
    }
    const std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
    m_output.append(bytes);
    m_arrivals.emplace_back(m_output.size(), Clock::now());
    m_model.feed(bytes);
    answerQuestions();
    return true;
}

void PtyTerminal::answerQuestions() {
    const Persona persona = m_setup.persona;
    struct Question {
        std::string_view asked;
        std::string answer;
    };
    const bool knowsCells = persona == Persona::Kitty || persona == Persona::Sixel || persona == Persona::Late;
    const std::string cellSize =
        !m_setup.cellSizeReply.empty()
            ? m_setup.cellSizeReply
            : "\x1b[6;" + std::to_string(m_setup.cellHeightPx) + ";" + std::to_string(m_setup.cellWidthPx) + "t";
    const bool tellsImageLimit = m_setup.mostImagePx > 0 && (persona == Persona::Sixel || persona == Persona::Late);
    const std::string mostImage = tellsImageLimit ? "\x1b[?2;0;" + std::to_string(m_setup.mostImagePx) + ";" +
                                                        std::to_string(m_setup.mostImagePx) + "S"
                                                  : "";
    std::vector<Question> questions = {
        {kKittyQuestion, persona == Persona::Kitty ? "\x1b_Gi=31;OK\x1b\\" : ""},
        {kCellSizeQuestion, knowsCells ? cellSize : ""},
        {kSixelGeometryQuestion, mostImage},
        {kDeviceAttributesQuestion, std::string(deviceAttributesOf(persona))},
    };
    if (m_setup.colours16) {
        for (std::size_t index = 0; index < m_setup.colours16->size(); ++index) {
            const Rgb& colour = (*m_setup.colours16)[index];
            char reply[64];
            std::snprintf(reply, sizeof reply, "\x1b]4;%zu;rgb:%02x%02x/%02x%02x/%02x%02x\x1b\\", index, colour.red,
                          colour.red, colour.green, colour.green, colour.blue, colour.blue);
            questions.push_back({m_colourQuestions[index], reply});
        }
    }
    // Answers go out in the order the questions were asked.
    std::size_t position = std::max(m_answeredUpTo, m_scannedUpTo > kQuestionOverlap ? m_scannedUpTo - kQuestionOverlap : 0);
    for (;;) {
        std::size_t first = std::string::npos;
        const Question* next = nullptr;
        for (const Question& question : questions) {
            const std::size_t at = m_output.find(question.asked, position);
            if (at < first) {
                first = at;
                next = &question;
            }
        }
        if (next == nullptr) {
            break;
        }
        if (persona == Persona::Late) {
            if (m_lateAnswers.empty()) {
                m_lateAnswersDue = Clock::now() + kLateAnswer;
            }
            m_lateAnswers += next->answer;
        } else {
            writeAll(m_master, next->answer);
        }
        position = first + next->asked.size();
        m_answeredUpTo = position;
    }
    m_scannedUpTo = m_output.size();
}

void PtyTerminal::sendLateAnswers() {
    if (!m_lateAnswers.empty() && Clock::now() >= m_lateAnswersDue) {
        writeAll(m_master, m_lateAnswers);
        m_lateAnswers.clear();
    }
}

std::string modesDifference(const termios& expected, const termios& actual) {
    std::string difference;
    auto compare = [&](const char* name, unsigned long want, unsigned long got) {
        if (want != got) {
            difference += std::string(name) + " " + std::to_string(want) + " != " + std::to_string(got) + "; ";
        }
    };
    compare("c_iflag", expected.c_iflag, actual.c_iflag);
    compare("c_oflag", expected.c_oflag, actual.c_oflag);
    compare("c_cflag", expected.c_cflag, actual.c_cflag);
    compare("c_lflag", expected.c_lflag, actual.c_lflag);
    for (std::size_t i = 0; i < NCCS; ++i) {
        compare("c_cc", expected.c_cc[i], actual.c_cc[i]);
    }
    return difference;
}

}  // namespace glimmer::test
