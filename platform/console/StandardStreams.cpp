#include "platform/console/StandardStreams.h"

#include "platform/console/WriteAll.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace glimmer {

StandardStreams findStandardStreams() noexcept {
    return StandardStreams{isatty(STDIN_FILENO) == 1, isatty(STDOUT_FILENO) == 1};
}

namespace {

// Occupies a closed descriptor with /dev/null; true when it was closed.
bool occupyIfClosed(int fd) noexcept {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
        return false;
    }
    // The lowest free descriptor is the one that is closed, since the lower ones are open.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
    }
    return true;
}

}  // namespace

ClosedStandardStreams occupyClosedStandardStreams() noexcept {
    ClosedStandardStreams closed;
    closed.input = occupyIfClosed(STDIN_FILENO);
    closed.output = occupyIfClosed(STDOUT_FILENO);
    closed.errors = occupyIfClosed(STDERR_FILENO);
    return closed;
}

void StandardOutput::write(std::string_view bytes) {
    writeAll(m_fd, bytes);
}

}  // namespace glimmer
