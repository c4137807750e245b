#pragma once
// Standard input and output as the program finds them at start-up: each is the console (a
// terminal) or redirected (a file, a pipe, any other device), and the report of a run-time error
// goes to standard output byte for byte.

#include <string_view>

#include "services/Platform.h"

namespace glimmer {

struct StandardStreams {
    bool inputIsConsole = false;
    bool outputIsConsole = false;
};

// Looks once; the answer holds for the whole run.
[[nodiscard]] StandardStreams findStandardStreams() noexcept;

// Which of standard input, output and error were closed when the program started.
struct ClosedStandardStreams {
    bool input = false;
    bool output = false;
    bool errors = false;
};

// Opens /dev/null on each of descriptors 0 to 2 that is closed, so that nothing the program opens
// later (a pipe, a file) lands there and is taken for standard input or written to as output.
// Call it first of all.
ClosedStandardStreams occupyClosedStandardStreams() noexcept;

// Writes to a descriptor (standard output unless told otherwise) with write(), going on after
// partial writes and interruptions. A descriptor that refuses the bytes (closed, full disk) ends
// the write quietly: the report has nowhere else to go.
class StandardOutput final : public TextOutput {
public:
    StandardOutput() = default;
    explicit StandardOutput(int fd) noexcept : m_fd(fd) {}

    void write(std::string_view bytes) override;

private:
    int m_fd = 1;
};

}  // namespace glimmer
