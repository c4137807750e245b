#pragma once
// Writing a whole byte string to a descriptor the way every writer of ours needs it: on after a
// partial write or an interruption, a while's patience with a non-blocking terminal that is full,
// and a quiet stop when the descriptor refuses the bytes (closed, full disk), since there is
// nowhere else to report that. Async-signal-safe: the signal handlers hand the terminal back with it.

#include <string_view>

namespace glimmer {

void writeAll(int fd, std::string_view bytes) noexcept;

}  // namespace glimmer
