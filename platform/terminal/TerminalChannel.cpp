/*
 * Opens the controlling terminal or borrows a descriptor, and makes either non-blocking. The
 * destructor undoes just that: it closes the one or puts back the other's flags.
 */
#include "platform/terminal/TerminalChannel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace glimmer {

TerminalChannel TerminalChannel::controllingTerminal() {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        throw TerminalUnavailable(std::string("no terminal to show the picture on (/dev/tty: ") +
                                  std::strerror(errno) + ")");
    }
    return TerminalChannel(fd, true, -1, SizeChanges::Asked);
}

TerminalChannel TerminalChannel::borrowed(int fd, SizeChanges changes) {
    // Read before O_NONBLOCK is added, since these are the flags to put back. They belong to the
    // open file, so duplicates of the descriptor turn non-blocking too.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::isatty(fd) == 0) {
        throw TerminalUnavailable("the channel given is no terminal");
    }
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return TerminalChannel(fd, false, flags, changes);
}

TerminalChannel::TerminalChannel(TerminalChannel&& other) noexcept
    : m_fd(other.m_fd),
      m_owned(other.m_owned),
      m_sizeChanges(other.m_sizeChanges),
      m_flagsFound(other.m_flagsFound) {
    // Marks the source as empty, so its destructor neither closes nor resets the descriptor.
    other.m_fd = -1;
}

TerminalChannel::~TerminalChannel() {
    if (m_fd < 0) {
        return;
    }
    if (m_owned) {
        ::close(m_fd);
    } else {
        ::fcntl(m_fd, F_SETFL, m_flagsFound);
    }
}

}  // namespace glimmer
