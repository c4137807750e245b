#include "platform/console/RawTerminal.h"

#include <cerrno>
#include <system_error>

namespace glimmer {

RawTerminal::RawTerminal(int fd) : m_fd(fd) {
    if (tcgetattr(fd, &m_found) != 0) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot read the terminal's modes (is it a terminal?)");
    }
    const termios raw = rawModes(m_found);
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot switch the terminal to raw input");
    }
    m_raw = true;
}

RawTerminal::RawTerminal(int fd, RestoreRegistry& registry) : RawTerminal(fd) {
    try {
        m_registration = registry.addTerminalModes(fd, m_found, rawModes(m_found));
    } catch (...) {
        restore();
        throw;
    }
}

void RawTerminal::restore() noexcept {
    if (!m_raw) {
        return;
    }
    // TCSANOW: waiting for output to drain could hang when nobody reads the terminal any more.
    tcsetattr(m_fd, TCSANOW, &m_found);
    m_registration.cancel();
    m_raw = false;
}

termios RawTerminal::rawModes(const termios& found) noexcept {
    termios raw = found;
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    // One byte completes a read; the keys never block because they poll() first.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

}  // namespace glimmer
