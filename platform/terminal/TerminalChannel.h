#pragma once
// The byte channel a terminal display talks to the viewer's terminal through: it reads the keys
// and the terminal's answers from it and writes the picture to it. Usually the controlling
// terminal (/dev/tty, whatever standard input and output are); any other terminal descriptor a
// caller holds serves as well, so one run can feed several terminals. The channel is
// non-blocking while the display has it: a terminal that falls behind never stalls the run.

#include <stdexcept>

namespace glimmer {

// No terminal that could show the picture: the text says why.
class TerminalUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How a display learns that a borrowed terminal changed size: by asking it at each present, or
// from its holder, who sees each change first (TerminalDisplay::sizeChanged).
enum class SizeChanges : bool { Asked, Told };

class TerminalChannel {
public:
    // The controlling terminal, opened here and closed with the channel. Throws
    // TerminalUnavailable when there is none.
    static TerminalChannel controllingTerminal();
    // A terminal descriptor the caller keeps open for longer than the channel; its flags are put
    // back when the channel goes.
    static TerminalChannel borrowed(int fd, SizeChanges changes = SizeChanges::Asked);

    TerminalChannel(TerminalChannel&& other) noexcept;
    TerminalChannel& operator=(TerminalChannel&&) = delete;
    TerminalChannel(const TerminalChannel&) = delete;
    TerminalChannel& operator=(const TerminalChannel&) = delete;
    ~TerminalChannel();

    [[nodiscard]] int fd() const noexcept { return m_fd; }
    // The controlling terminal, whose changes of size the system signals.
    [[nodiscard]] bool controlling() const noexcept { return m_owned; }
    [[nodiscard]] SizeChanges sizeChanges() const noexcept { return m_sizeChanges; }

private:
    TerminalChannel(int fd, bool owned, int flagsFound, SizeChanges changes) noexcept
        : m_fd(fd), m_owned(owned), m_sizeChanges(changes), m_flagsFound(flagsFound) {}

    int m_fd;
    bool m_owned;
    SizeChanges m_sizeChanges;
    int m_flagsFound;  // a borrowed descriptor's flags before; -1 for an owned one
};

}  // namespace glimmer
