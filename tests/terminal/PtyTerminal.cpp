/*
 * Plays the terminal's end of a pty for a child process and answers its queries. Each chunk of
 * output goes through take into the model and then to answerQuestions, which searches the
 * collected output for known queries and types the persona's replies back as input. readUntil,
 * settle and awaitExit drive this through readFor, so a test that calls none of them leaves the
 * child's new questions unanswered. Two queues delay replies: m_lateAnswers until a due time that
 * readFor watches, and m_statusOwed until holdStatusAnswers(false).
 */
#include "PtyTerminal.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace glimmer::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kKittyQuestion = "\x1b_Gi=31,s=1,v=1,a=q";
constexpr std::string_view kCellSizeQuestion = "\x1b[16t";
constexpr std::string_view kDeviceAttributesQuestion = "\x1b[c";
constexpr std::string_view kStatusQuestion = "\x1b[5n";
constexpr std::string_view kPlaceQuestion = "\x1b[6n";
constexpr std::string_view kVersionQuestion = "\x1b[>0q";
constexpr std::string_view kSixelGeometryQuestion = "\x1b[?2;1S";
// Far enough back to find a question split between two reads.
constexpr std::size_t kQuestionOverlap = 64;

std::string_view deviceAttributesOf(Persona persona) {
    switch (persona) {
        case Persona::Kitty:
            return "\x1b[?62;c";  // as kitty writes it, the last parameter empty
        case Persona::Sixel:
            return "\x1b[?62;4;9;22c";
        case Persona::Plain:
            return "\x1b[?1;2c";
        case Persona::Late:
            return "\x1b[?62;4;22c";
        case Persona::Garbled:
            // The space among the loose bytes matters: a display that took them for keys would end
            // a SpaceKey run at once.
            return "1;2c junk \x1b[?1;2c";
        case Persona::Silent:
            break;
    }
    return {};
}

// What the persona says of its name: kitty as kitty, the sixel ones as xterm, the others nothing
// (as urxvt and st), which keeps them from getting a title.
std::string_view versionOf(Persona persona) {
    switch (persona) {
        case Persona::Kitty:
            return "\x1bP>|kitty(0.26.5)\x1b\\";
        case Persona::Sixel:
        case Persona::Late:
            return "\x1bP>|XTerm(379)\x1b\\";
        case Persona::Plain:
        case Persona::Garbled:
        case Persona::Silent:
            break;
    }
    return {};
}

// The child's side: the environment the setup names, then the body.
PtyChild::Body inEnvironment(std::vector<std::pair<std::string, std::string>> environment,
                             PtyTerminal::Body body) {
    return [environment = std::move(environment), body = std::move(body)](const ChildSide&) {
        for (const auto& [name, value] : environment) {
            // An empty value removes the variable instead of setting it empty, so the child cannot
            // inherit one from the test's own environment.
            if (value.empty()) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        return body();
    };
}

}  // namespace

// The members are built in the header's order: m_setup must come before m_model and m_child, which
// are made from it, since `setup` itself has been moved from by then.
PtyTerminal::PtyTerminal(PtySetup setup, const Body& body)
    : m_setup(std::move(setup)),
      m_model(m_setup.columns, m_setup.rows, m_setup.cellWidthPx, m_setup.cellHeightPx),
      m_started(Clock::now()),
      m_child(PtyChild::Session::Own, inEnvironment(m_setup.environment, body), windowSize()) {
    for (std::size_t index = 0; index < m_colourQuestions.size(); ++index) {
        m_colourQuestions[index] = "\x1b]4;" + std::to_string(index) + ";?\x1b\\";
    }
    if (m_setup.colours16) {
        m_model.setColours16(*m_setup.colours16);
    }
    // The reader is set in the body, when all the members it touches exist, and before go(), so
    // the body's first output already passes through take.
    m_child.setReader([this](std::string_view bytes) { take(bytes); });
    m_modesAtStart = modes();
    m_child.go();
}

PtyTerminal::Body PtyTerminal::program(std::vector<std::string> arguments) {
    // The pointers in argv lead into the strings the lambda owns, so they hold until execv. The
    // first argument is the program's path, as execv does not search PATH; execv returns only on
    // failure, and 127 is the shell's code for a command that could not be run.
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

void PtyTerminal::type(std::string_view bytes) const {
    m_child.type(bytes);
}

// windowCells replaces the cell counts but not the pixels, which still come from the real size: 64
// x 25 cells of 10 x 20 give 640 x 500. It also outlasts a resize, so the claimed cells then stay
// as they were.
winsize PtyTerminal::windowSize() const {
    winsize window{};
    const auto [windowColumns, windowRows] =
        m_setup.windowCells.value_or(std::pair{m_setup.columns, m_setup.rows});
    window.ws_col = static_cast<unsigned short>(windowColumns);
    window.ws_row = static_cast<unsigned short>(windowRows);
    if (m_setup.pixelsInWindowSize) {
        window.ws_xpixel = static_cast<unsigned short>(m_setup.columns * m_setup.cellWidthPx);
        window.ws_ypixel = static_cast<unsigned short>(m_setup.rows * m_setup.cellHeightPx);
    }
    return window;
}

void PtyTerminal::resize(int columns, int rows) {
    m_setup.columns = columns;
    m_setup.rows = rows;
    m_model.resize(columns, rows);
    m_child.setWindowSize(windowSize());
}

void PtyTerminal::signal(int number) const {
    m_child.signal(number);
}

termios PtyTerminal::modes() const {
    return m_child.modes();
}

// `done` is tested before any read, so a condition that already holds returns at once. The time
// left is cut to whole milliseconds: 0.7 ms counts as none and ends the wait.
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

// Reads between the status checks, since a child blocked on a full pty could not end. A stop is
// not an end and is passed over. The status is checked before the deadline, so a timeout of 0
// still looks once.
std::optional<int> PtyTerminal::awaitExit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto status = m_child.awaitStatus(std::chrono::milliseconds(0));
        if (status && !WIFSTOPPED(*status)) {
            // The child's last bytes may still lie in the pty after it has ended; the model needs
            // them before the test looks at it.
            while (readFor(std::chrono::milliseconds(20))) {
            }
            return status;
        }
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        // Once the child's side is closed readFor can fail without waiting; the short sleep keeps
        // the loop from spinning.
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
    sendLateAnswers();
    if (!m_lateAnswers.empty()) {
        const auto untilDue = std::chrono::ceil<std::chrono::milliseconds>(m_lateAnswersDue - Clock::now());
        // Wakes when the late answers fall due: with 120.4 ms to go, a timeout of 300 becomes 121.
        // std::clamp needs a timeout of at least 1 ms here.
        timeout = std::clamp(untilDue, std::chrono::milliseconds(1), timeout);
    }
    // Queued answers count as something still to come, so settle and the drain in awaitExit go on
    // until they are sent.
    return m_child.readFor(timeout) || !m_lateAnswers.empty();
}

void PtyTerminal::take(std::string_view bytes) {
    m_arrivals.emplace_back(output().size(), Clock::now());
    m_model.feed(bytes);
    answerQuestions();
}

void PtyTerminal::answerQuestions() {
    const Persona persona = m_setup.persona;
    struct Question {
        std::string_view asked;
        std::string answer;
    };
    const bool knowsCells =
        persona == Persona::Kitty || persona == Persona::Sixel || persona == Persona::Late;
    // A cell of 10 x 20 is reported as 6;20;10, the height first. A reply set in the setup takes
    // its place, but just for personas that tell the cell size.
    const std::string cellSize = !m_setup.cellSizeReply.empty()
                                     ? m_setup.cellSizeReply
                                     : "\x1b[6;" + std::to_string(m_setup.cellHeightPx) + ";" +
                                           std::to_string(m_setup.cellWidthPx) + "t";
    const bool tellsImageLimit =
        m_setup.mostImagePx > 0 && (persona == Persona::Sixel || persona == Persona::Late);
    const std::string mostImage = tellsImageLimit ? "\x1b[?2;0;" + std::to_string(m_setup.mostImagePx) + ";" +
                                                        std::to_string(m_setup.mostImagePx) + "S"
                                                  : "";
    // Questions the persona ignores stay in the table with an empty answer, so the scan steps past
    // them as well. The place report shows how wide one symbol came out: 1 column gives column 2,
    // 3 columns give column 4.
    std::vector<Question> questions = {
        {kKittyQuestion, persona == Persona::Kitty ? "\x1b_Gi=31;OK\x1b\\" : ""},
        {kCellSizeQuestion, knowsCells ? cellSize : ""},
        {kSixelGeometryQuestion, mostImage},
        {kDeviceAttributesQuestion, std::string(deviceAttributesOf(persona))},
        {kStatusQuestion, persona == Persona::Silent ? "" : "\x1b[0n"},
        {kPlaceQuestion,
         persona == Persona::Silent ? "" : "\x1b[1;" + std::to_string(1 + m_setup.symbolColumns) + "R"},
        {kVersionQuestion, std::string(versionOf(persona))},
    };
    if (m_setup.colours16) {
        for (std::size_t index = 0; index < m_setup.colours16->size(); ++index) {
            const Rgb& colour = (*m_setup.colours16)[index];
            char reply[64];
            // Each 8-bit channel is written twice to fill 16 bits: 0x55 becomes 5555, the same
            // share of the full range.
            std::snprintf(reply, sizeof reply, "\x1b]4;%zu;rgb:%02x%02x/%02x%02x/%02x%02x\x1b\\", index,
                          colour.red, colour.red, colour.green, colour.green, colour.blue, colour.blue);
            questions.push_back({m_colourQuestions[index], reply});
        }
    }
    // The device attributes asked after a refresh tell the display that it arrived.
    const std::size_t firstRefresh = output().find("\x1b[?2026h");
    // Answers go out in the order the questions were asked.
    std::size_t position =
        std::max(m_answeredUpTo, m_scannedUpTo > kQuestionOverlap ? m_scannedUpTo - kQuestionOverlap : 0);
    // The search starts 64 bytes before the end of the last scan, but not before the last question
    // answered: with 1000 bytes scanned and an answer up to 980 it starts at 980, not 936, so
    // nothing is answered twice.
    for (;;) {
        std::size_t first = std::string::npos;
        const Question* next = nullptr;
        for (const Question& question : questions) {
            const std::size_t at = output().find(question.asked, position);
            if (at < first) {
                first = at;
                next = &question;
            }
        }
        if (next == nullptr) {
            break;
        }
        // Without a refresh yet firstRefresh is npos, and this is false for every question of the
        // probe.
        const bool afterRefresh = next->asked == kDeviceAttributesQuestion && first > firstRefresh;
        // Only the first answer lost its introducer on the way.
        const std::string answer =
            persona == Persona::Garbled && afterRefresh ? std::string("\x1b[?1;2c") : next->answer;
        // Tested before the Late persona, so a held answer waits for the release and not for the
        // clock.
        if ((next->asked == kStatusQuestion || afterRefresh) && m_statusHeld) {
            m_statusOwed += answer;
        } else if (persona == Persona::Late) {
            if (m_lateAnswers.empty()) {
                // Only the first answer in an empty queue sets the time; one asked 100 ms later
                // joins it and goes out 300 ms after its question.
                m_lateAnswersDue = Clock::now() + kLateAnswer;
            }
            m_lateAnswers += answer;
        } else {
            m_child.type(answer);
        }
        position = first + next->asked.size();
        m_answeredUpTo = position;
    }
    m_scannedUpTo = output().size();
}

void PtyTerminal::holdStatusAnswers(bool hold) {
    m_statusHeld = hold;
    if (!hold) {
        m_child.type(m_statusOwed);
        m_statusOwed.clear();
    }
}

void PtyTerminal::sendLateAnswers() {
    if (!m_lateAnswers.empty() && Clock::now() >= m_lateAnswersDue) {
        m_child.type(m_lateAnswers);
        m_lateAnswers.clear();
    }
}

}  // namespace glimmer::test
