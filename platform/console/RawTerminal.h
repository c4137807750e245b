#pragma once
// The terminal in the mode the keyboard needs: every key as it is typed, nothing echoed, and the
// special keys as plain bytes (Ctrl+C 3, Ctrl+\ 28, Ctrl+Z 26, Ctrl+S 19, Ctrl+Q 17, Enter 13).
// Output processing stays on, so "\r\n" and "\n" behave as usual. The modes found at construction
// come back exactly on restore(), on destruction, and (through the RestoreRegistry) on any
// signal that ends or stops the program.

#include <termios.h>

#include "platform/console/RestoreRegistry.h"

namespace glimmer {

class RawTerminal {
public:
    // Records the modes of the terminal on fd and switches it to raw. Throws std::system_error
    // when fd is not a terminal or its modes cannot be changed; nothing is changed then.
    explicit RawTerminal(int fd);
    // As above, and registers the found modes so that a fatal signal puts them back too.
    RawTerminal(int fd, RestoreRegistry& registry);
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;
    ~RawTerminal() { restore(); }

    // Puts back the modes found at construction. Safe to call more than once.
    void restore() noexcept;

    [[nodiscard]] int fd() const noexcept { return m_fd; }

    // The raw modes made from `found`.
    [[nodiscard]] static termios rawModes(const termios& found) noexcept;

private:
    int m_fd;
    termios m_found{};
    bool m_raw = false;
    RestoreRegistration m_registration;
};

}  // namespace glimmer
