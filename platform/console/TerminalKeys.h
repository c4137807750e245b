#pragma once
// Keys from a terminal: the bytes the terminal sends (plain characters, escape sequences for the
// function and cursor keys, and the terminal's own answers to the display's questions) are read
// without waiting and fed to the KeyDecoder, which turns them into key results and replies. Keys
// wait in the decoder's key buffer in the order typed until pollKey takes them; replies wait for
// takeReply.
//
// An Escape byte alone is the Escape key only once no further byte has followed it for
// kEscapeWait: a terminal sends the bytes of one sequence together, a person types slower.
// The terminal is expected in raw modes (RawTerminal); the descriptor belongs to the caller.

#include <chrono>
#include <optional>
#include <string>

#include "platform/console/KeyDecoder.h"
#include "services/Platform.h"

namespace glimmer {

class TerminalKeys final : public KeySource {
public:
    static constexpr std::chrono::milliseconds kEscapeWait{30};

    // Reads the terminal on fd. A wait for input (waitReadable) also ends when wakeFd, if given,
    // becomes readable: the program was continued and has to redraw.
    explicit TerminalKeys(int fd, int wakeFd = -1) : m_fd(fd), m_wakeFd(wakeFd) {}

    // Never waits, except right after a lone Escape byte, for the rest of kEscapeWait since it
    // came. The end of the input once the terminal has hung up and every waiting key is taken.
    KeyPoll pollKey() override;
    // Throws away every key typed so far, and a sequence begun; replies are kept.
    void discardTyped() override;
    std::optional<KeyResult> waitKey() override;

    // The oldest complete answer of the terminal to a question the display wrote, if one came.
    std::optional<std::string> takeReply();
    // Questions are about to go out (true) or their answers are in (false): in between, whatever
    // comes is the terminal's answer and no key. Keys typed before the questions stay typed.
    void expectAnswers(bool answering);
    // The terminal hung up: no input comes any more.
    [[nodiscard]] bool hungUp() const noexcept { return m_hungUp; }
    // Waits at most `timeout` for input. True when a key or reply may be waiting (take it with
    // pollKey or takeReply); false when the time ran out or the wake descriptor woke the wait,
    // which the caller must drain (ProgramSignals::takeResumed) before waiting again.
    bool waitReadable(std::chrono::milliseconds timeout);

private:
    using Instant = std::chrono::steady_clock::time_point;
    enum class Ready { Input, Woken, TimedOut };

    Ready waitFor(Instant deadline, bool wakeable) const;
    void readAvailable();
    void awaitEscapeTail();
    void settleEscape();
    [[nodiscard]] Instant escapeDeadline() const noexcept { return m_lastByteAt + kEscapeWait; }
    [[nodiscard]] bool holdsInput() const noexcept;

    int m_fd;
    int m_wakeFd;
    KeyDecoder m_decoder;
    Instant m_lastByteAt{};
    bool m_hungUp = false;
};

}  // namespace glimmer
