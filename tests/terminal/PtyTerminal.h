#pragma once
// A terminal of chosen size for a child process, played by the test: the child runs on a PtyChild
// of its own session; the test reads everything it writes into a TerminalModel and answers the
// display's questions the way a kitty terminal, a sixel terminal or a plain one would (or not at
// all), types keys, resizes the window and sends signals.

#include <sys/types.h>
#include <termios.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TerminalModel.h"
#include "support/Pty.h"

namespace glimmer::test {

enum class Persona {
    Kitty,    // kitty graphics, the cell size on request
    Sixel,    // sixel in the device attributes, the cell size on request
    Plain,    // device attributes only: no images, no cell size
    Silent,   // answers nothing at all
    Late,     // answers as a sixel terminal, but only long after the questions
    Garbled,  // a plain terminal whose first answer lost its introducer on the way: "1;2c junk "
};

struct PtySetup {
    int columns = 64;
    int rows = 25;
    int cellWidthPx = 10;
    int cellHeightPx = 20;
    bool pixelsInWindowSize = true;  // the window size carries the pixels too
    Persona persona = Persona::Kitty;
    int mostImagePx = 0;                           // a sixel persona's largest image side; 0: it does not say
    std::string cellSizeReply;                     // answers the cell size question instead of the persona
    std::optional<std::array<Rgb, 16>> colours16;  // the first 16 colours, told when asked
    std::optional<std::pair<int, int>> windowCells;  // columns and rows the window size claims
    std::vector<std::pair<std::string, std::string>> environment{{"TERM", "xterm-256color"}};
    int symbolColumns = 1;  // how far one UTF-8 block symbol moves the cursor: 3 without UTF-8
};

class PtyTerminal {
public:
    using Body = std::function<int()>;
    static constexpr std::chrono::milliseconds kPatience{10000};

    static constexpr std::chrono::milliseconds kLateAnswer{400};

    // Starts `body` in a child on the terminal; its result is the child's exit code. The body
    // runs only once the terminal's modes at start are recorded.
    PtyTerminal(PtySetup setup, const Body& body);
    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;
    ~PtyTerminal() = default;

    // A body that runs a program with these arguments.
    static Body program(std::vector<std::string> arguments);

    void type(std::string_view bytes) const;
    // While held, the answers to what the display asks after each refresh (what tells it the
    // refresh arrived) are kept back, as a link that holds much would; releasing sends them all.
    void holdStatusAnswers(bool hold);
    void resize(int columns, int rows);
    void signal(int number) const;
    [[nodiscard]] termios modes() const;
    [[nodiscard]] const termios& modesAtStart() const { return m_modesAtStart; }
    [[nodiscard]] pid_t pid() const { return m_child.pid(); }

    // Reads and answers until `done` holds or the time is up; whether it held.
    bool readUntil(const std::function<bool(const TerminalModel&)>& done,
                   std::chrono::milliseconds timeout = kPatience);
    // Reads until nothing has come for `quiet`.
    void settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(300));
    // Reads until the child ends; its wait status, or nullopt when it did not end in time.
    std::optional<int> awaitExit(std::chrono::milliseconds timeout = kPatience);

    [[nodiscard]] TerminalModel& model() { return m_model; }
    [[nodiscard]] const std::string& output() const { return m_child.output(); }
    // When the child started, and when each chunk of its output arrived (offset, time).
    [[nodiscard]] std::chrono::steady_clock::time_point started() const { return m_started; }
    [[nodiscard]] const std::vector<std::pair<std::size_t, std::chrono::steady_clock::time_point>>& arrivals()
        const {
        return m_arrivals;
    }

private:
    bool readFor(std::chrono::milliseconds timeout);
    void take(std::string_view bytes);
    void answerQuestions();
    void sendLateAnswers();
    [[nodiscard]] winsize windowSize() const;

    PtySetup m_setup;
    std::array<std::string, 16> m_colourQuestions;
    TerminalModel m_model;
    std::chrono::steady_clock::time_point m_started;
    PtyChild m_child;
    std::size_t m_answeredUpTo = 0;
    std::size_t m_scannedUpTo = 0;
    termios m_modesAtStart{};
    std::string m_lateAnswers;
    std::chrono::steady_clock::time_point m_lateAnswersDue;
    bool m_statusHeld = false;
    std::string m_statusOwed;
    std::vector<std::pair<std::size_t, std::chrono::steady_clock::time_point>> m_arrivals;
};

}  // namespace glimmer::test
