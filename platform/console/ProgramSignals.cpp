#include "platform/console/ProgramSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/console/WriteAll.h"
#include "services/ErrorReport.h"

namespace glimmer {

namespace {

enum class Interrupted { GoOn, Return };

// One more than `count`, wrapping where the type ends.
std::sig_atomic_t countedOn(std::sig_atomic_t count) noexcept {
    return static_cast<std::sig_atomic_t>(static_cast<unsigned>(count) + 1U);
}

// Interrupted reads and waits go on by themselves, except after a request to end: a read of
// standard input that waits for a pipe must return then, so that the run can finish.
struct sigaction dispositionOf(void (*handler)(int), Interrupted interrupted = Interrupted::GoOn) noexcept {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = interrupted == Interrupted::GoOn ? SA_RESTART : 0;
    return action;
}

void setDisposition(int signal, void (*handler)(int)) noexcept {
    const struct sigaction action = dispositionOf(handler);
    sigaction(signal, &action, nullptr);
}

void unblock(int signal) noexcept {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Ends the process by `signal` with the system's own action, so that the parent sees it.
void endByDefault(int signal) noexcept {
    setDisposition(signal, SIG_DFL);
    raise(signal);
    unblock(signal);
}

}  // namespace

std::atomic<ProgramSignals*> ProgramSignals::s_installed{nullptr};

ProgramSignals::ProgramSignals(SignalHandlers handlers)
    : m_installed(handlers == SignalHandlers::Installed),
      m_divideByZeroReport(formatLowLevelFailure(LowLevelFailure::IntegerDivideByZero)) {
    ProgramSignals* expected = nullptr;
    if (m_installed && !s_installed.compare_exchange_strong(expected, this)) {
        throw std::logic_error("the program's signal handlers are installed twice");
    }
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
        if (m_installed) {
            s_installed.store(nullptr);
        }
        throw std::system_error(errno, std::generic_category(), "cannot make the wake-up pipe");
    }
    m_wakeRead = ends[0];
    m_wakeWrite = ends[1];
    if (m_installed) {
        install();
    }
}

ProgramSignals::~ProgramSignals() {
    if (m_installed) {
        for (std::size_t index = 0; index < kHandledCount; ++index) {
            sigaction(kHandled[index].signal, &m_found[index], nullptr);
        }
        s_installed.store(nullptr);
    }
    close(m_wakeRead);
    close(m_wakeWrite);
}

void ProgramSignals::endOnBreak() noexcept {
    m_breakEnds = 1;
    if (m_installed) {
        const struct sigaction action = dispositionOf(&handle, Interrupted::Return);
        sigaction(SIGINT, &action, nullptr);
    }
}

void ProgramSignals::install() {
    for (std::size_t index = 0; index < kHandledCount; ++index) {
        const Answer answer = kHandled[index].answer;
        const struct sigaction action =
            dispositionOf(answer == Answer::Ignore ? SIG_IGN : &handle,
                          answer == Answer::End ? Interrupted::Return : Interrupted::GoOn);
        sigaction(kHandled[index].signal, &action, &m_found[index]);
    }
}

void ProgramSignals::sleepUntil(std::chrono::steady_clock::time_point deadline) noexcept {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        return;
    }
    pollfd wake{m_wakeRead, POLLIN, 0};
    const auto timeoutMs = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), INT_MAX));
    if (::poll(&wake, 1, timeoutMs) > 0) {
        drainWake();
    }
}

void ProgramSignals::drainWake() noexcept {
    char drained[64];
    while (read(m_wakeRead, drained, sizeof drained) > 0) {
    }
}

ProgramSignals::Noted ProgramSignals::noted() noexcept {
    // Only the handlers write the wake-up: one without them (a service's viewer) has nothing to
    // drain, and is asked at every present of every viewer.
    if (m_installed) {
        drainWake();
    }
    return Noted{static_cast<unsigned>(m_continues), static_cast<unsigned>(m_resizes)};
}

void ProgramSignals::handle(int signal) noexcept {
    const int savedErrno = errno;
    ProgramSignals* installed = s_installed.load();
    for (const Handled& handled : kHandled) {
        if (handled.signal != signal) {
            continue;
        }
        if (installed != nullptr) {
            installed->answer(handled.answer, signal);
        } else if (handled.answer == Answer::End || handled.answer == Answer::Fault ||
                   handled.answer == Answer::DivideByZero) {
            endByDefault(signal);
        }
    }
    errno = savedErrno;
}

void ProgramSignals::answer(Answer answer, int signal) noexcept {
    switch (answer) {
        case Answer::Ignore:
            if (signal == SIGINT && m_breakEnds != 0) {
                this->answer(Answer::End, signal);
            }
            return;
        case Answer::End:
            if (m_finishFirst != 0 && m_endingSignal == 0) {
                m_endingSignal = signal;
                wake();
                return;
            }
            m_registry.handBackAll();
            endByDefault(signal);
            return;
        case Answer::Fault:
            m_registry.handBackAll();
            endByDefault(signal);
            return;
        case Answer::DivideByZero:
            m_registry.handBackAll();
            writeAll(STDOUT_FILENO, m_divideByZeroReport);
            _exit(kLowLevelFailureExitCode);
        case Answer::Stop:
            stop();
            return;
        case Answer::Continue:
            // A continue that ends our own stop is finished by stop() itself.
            if (m_stopping == 0) {
                m_registry.resumeAll();
                resumed();
            }
            return;
        case Answer::Resize:
            m_resizes = countedOn(m_resizes);
            wake();
            return;
    }
}

void ProgramSignals::endBy(int signal) noexcept {
    m_registry.handBackAll();
    endByDefault(signal);
    // A signal the system does not end by default (or that is blocked) cannot end us: say so in
    // the exit code the shell gives such an end.
    _exit(128 + signal);
}

void ProgramSignals::endForLostDisplay(std::string_view reason) noexcept {
    static std::atomic<bool> s_ending{false};
    ProgramSignals* installed = s_installed.load();
    const bool drawing = installed == nullptr || std::this_thread::get_id() == installed->m_drawingThread;
    if (!drawing || s_ending.exchange(true)) {
        for (;;) {
            pause();
        }
    }
    if (installed != nullptr) {
        installed->m_registry.handBackAll();
    }
    writeAll(STDERR_FILENO, "glimmer: " + std::string(reason) + "\n");
    if (installed != nullptr && installed->m_finishOnLostDisplay) {
        try {
            installed->m_finishOnLostDisplay();
        } catch (...) {
            // Whatever could not be written has said so; the end stays the same.
        }
    }
    std::fflush(nullptr);
    _exit(1);
}

void ProgramSignals::stop() noexcept {
    m_stopping = 1;
    m_registry.handBackAll();
    // Stopping by SIGTSTP itself keeps the shell's job report right, and the system discards it
    // for a job nobody could continue (an orphaned process group): then we simply go on.
    setDisposition(SIGTSTP, SIG_DFL);
    unblock(SIGTSTP);
    raise(SIGTSTP);
    setDisposition(SIGTSTP, &handle);
    m_stopping = 0;
    m_registry.resumeAll();
    resumed();
}

void ProgramSignals::resumed() noexcept {
    m_continues = countedOn(m_continues);
    wake();
}

void ProgramSignals::wake() noexcept {
    const char byte = 'w';
    [[maybe_unused]] const ssize_t ignored = ::write(m_wakeWrite, &byte, 1);
}

}  // namespace glimmer
