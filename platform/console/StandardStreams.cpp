#include "platform/console/StandardStreams.h"

#include "platform/console/WriteAll.h"

#include <unistd.h>


namespace glimmer {

StandardStreams findStandardStreams() noexcept {
    return StandardStreams{isatty(STDIN_FILENO) == 1, isatty(STDOUT_FILENO) == 1};
}

void StandardOutput::write(std::string_view bytes) { writeAll(m_fd, bytes); }

}  // namespace glimmer
