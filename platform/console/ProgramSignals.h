#pragma once
// The program's answer to the system's signals, installed once by main for the whole run.
//
// The break (SIGINT) is ignored: with the terminal raw Ctrl+C arrives as an ordinary key, and an
// interrupt sent from outside must not end the program either. A request to end (SIGTERM, SIGHUP,
// SIGQUIT: a closed terminal, `timeout`, `kill`, the end of a desktop session) that comes while
// the program has asked to finish first (finishBeforeEnding) is only noted and wakes the main
// loop, which ends the run the orderly way, writes its recording and snapshot and then ends by
// that signal through endBy(). A second such request, or one at any other time, and the faults
// (SIGSEGV, SIGBUS, SIGABRT) end at once: the terminal is handed back through the RestoreRegistry
// and the process ends by that same signal, so the parent sees how it ended. An integer division
// by zero (SIGFPE) is the low-level failure R6003: terminal handed back, its report on standard
// output, exit code 255. A stop from outside (SIGTSTP) hands
// the terminal back before stopping; on continuing the registry puts the raw modes back at once,
// and the main loop learns through noted() that the picture must be drawn whole again.
// A change of the terminal's size (SIGWINCH) only wakes the main loop, which learns of it through
// noted() too: each display keeps the counts it last saw, so every one of them hears of each. A reader gone
// from standard output (SIGPIPE) is ignored too: the write fails and the program ends as it would have.
//
// The handlers only call async-signal-safe functions; the redraw runs later, in the main loop.
//
// A service that shows the picture on terminals of its own (one per viewer) gives each of them an
// instance without handlers: its own registry and wake-up, which no signal touches, since the
// program's signals concern the program's own terminal, not a viewer's.

#include <signal.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/console/RestoreRegistry.h"

namespace glimmer {

enum class SignalHandlers : unsigned char { Installed, NotInstalled };

class ProgramSignals {
public:
    // Throws std::logic_error when another instance is installed, std::system_error when the
    // wake-up pipe cannot be made. With SignalHandlers::NotInstalled nothing is installed and any number
    // of such instances may live beside the installed one.
    explicit ProgramSignals(SignalHandlers handlers = SignalHandlers::Installed);
    ProgramSignals(const ProgramSignals&) = delete;
    ProgramSignals& operator=(const ProgramSignals&) = delete;
    // Puts back the dispositions found at construction.
    ~ProgramSignals();

    [[nodiscard]] RestoreRegistry& registry() noexcept { return m_registry; }

    // Becomes readable when the program was continued after a stop or the terminal resized; a
    // waiting loop polls it beside the terminal so that it wakes up to redraw. Drained by noted().
    [[nodiscard]] int wakeFd() const noexcept { return m_wakeRead; }
    // Lets time pass until `deadline`, or less when a signal wakes the program (a request to end,
    // a continue, a resize). Drains the wake-up, keeping what it noted for the calls below.
    void sleepUntil(std::chrono::steady_clock::time_point deadline) noexcept;
    // How many continues (after each the terminal is raw again and a display must redraw whole)
    // and changes of the controlling terminal's size came so far. Drains the wake-up.
    struct Noted {
        unsigned continues = 0;
        unsigned resizes = 0;
        friend bool operator==(const Noted&, const Noted&) = default;
    };
    [[nodiscard]] Noted noted() noexcept;

    // The break (SIGINT) becomes a request to end like SIGTERM: for a program with no terminal of
    // its own in raw modes, where Ctrl+C is the way to stop it.
    void endOnBreak() noexcept;
    // While on, a first request to end is noted for the main loop instead of ending at once.
    void finishBeforeEnding(bool on) noexcept { m_finishFirst = on ? 1 : 0; }
    // The request to end noted so far: its signal number, or 0.
    [[nodiscard]] int endingSignal() const noexcept { return m_endingSignal; }
    // Hands the terminal back and ends the process by `signal`, as the system would have.
    [[noreturn]] void endBy(int signal) noexcept;

    // What the run keeps when its display goes away where no call can come back to the run (an X
    // server that ended: Xlib lets nothing return after that). Set by the program.
    void finishOnLostDisplay(std::function<void()> finish) { m_finishOnLostDisplay = std::move(finish); }
    // Ends such a run as a closed terminal ends one: the terminal handed back, `reason` said on
    // standard error, the installed instance's finish run (the recording and the snapshot
    // written), exit status 1. Only the thread that installed the instance, the one that draws,
    // ends the run: any other that comes here (a helper thread that wrote to the same server)
    // waits for it, as does the second of two.
    [[noreturn]] static void endForLostDisplay(std::string_view reason) noexcept;

private:
    enum class Answer { Ignore, End, Fault, DivideByZero, Stop, Continue, Resize };
    struct Handled {
        int signal;
        Answer answer;
    };
    static constexpr Handled kHandled[] = {
        {SIGINT, Answer::Ignore},    {SIGTERM, Answer::End},         {SIGHUP, Answer::End},
        {SIGQUIT, Answer::End},      {SIGSEGV, Answer::Fault},       {SIGBUS, Answer::Fault},
        {SIGABRT, Answer::Fault},    {SIGFPE, Answer::DivideByZero}, {SIGTSTP, Answer::Stop},
        {SIGCONT, Answer::Continue}, {SIGWINCH, Answer::Resize},     {SIGPIPE, Answer::Ignore},
    };
    static constexpr std::size_t kHandledCount = sizeof(kHandled) / sizeof(kHandled[0]);

    // A handler is given nothing but the signal number, so the one installed instance has to be
    // found through this pointer: the only state of the program outside an object it owns.
    static std::atomic<ProgramSignals*> s_installed;
    static void handle(int signal) noexcept;

    void install();
    void answer(Answer answer, int signal) noexcept;
    void stop() noexcept;
    void resumed() noexcept;
    void wake() noexcept;
    void drainWake() noexcept;

    RestoreRegistry m_registry;
    bool m_installed = true;
    volatile std::sig_atomic_t m_breakEnds = 0;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    // Made before any handler can run, so the handler only writes it.
    std::string m_divideByZeroReport;
    // Counted in the handlers only; a count that wraps still differs from the one a reader saw.
    volatile std::sig_atomic_t m_continues = 0;
    volatile std::sig_atomic_t m_resizes = 0;
    volatile std::sig_atomic_t m_stopping = 0;
    volatile std::sig_atomic_t m_finishFirst = 0;
    volatile std::sig_atomic_t m_endingSignal = 0;
    std::array<struct sigaction, kHandledCount> m_found{};
    std::function<void()> m_finishOnLostDisplay;
    std::thread::id m_drawingThread = std::this_thread::get_id();
};

}  // namespace glimmer
