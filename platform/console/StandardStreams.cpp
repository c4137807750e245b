#include "platform/console/StandardStreams.h"

#include <unistd.h>

#include <cerrno>

namespace glimmer {

StandardStreams findStandardStreams() noexcept {
    return StandardStreams{isatty(STDIN_FILENO) == 1, isatty(STDOUT_FILENO) == 1};
}

void StandardOutput::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace glimmer
