#include "platform/console/WriteAll.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace glimmer {

namespace {
// A display may write without blocking; a full terminal then gets this long to take the bytes.
constexpr int kFullTerminalWaitMs = 200;
}  // namespace

void writeAll(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd writable{fd, POLLOUT, 0};
            if (::poll(&writable, 1, kFullTerminalWaitMs) > 0) {
                continue;
            }
            return;
        }
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace glimmer
