#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "Options.h"
#include "Program.h"

namespace {
constexpr int kUsageExitCode = 2;
constexpr int kFailureExitCode = 1;

// The help or the version on standard output; a write that fails (a full disk, a closed pipe, an
// output closed at start, which holds /dev/null only so that nothing else lands there) is a
// failure of the program, as for any tool whose output is its work.
int printInfo(const std::string& text, bool outputClosed) {
    if (outputClosed) {
        std::cerr << "glimmer: write error: " << std::strerror(EBADF) << '\n';
        return kFailureExitCode;
    }
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) != 0 || !written) {
        const int cause = errno != 0 ? errno : EIO;
        std::cerr << "glimmer: write error: " << std::strerror(cause) << '\n';
        return kFailureExitCode;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) try {
    const glimmer::ClosedStandardStreams closed = glimmer::occupyClosedStandardStreams();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    glimmer::ParsedCommandLine parsed = glimmer::parseCommandLine(arguments);
    if (auto* options = std::get_if<glimmer::Options>(&parsed)) {
        if (auto error = glimmer::applySaverEnvironment(*options, std::getenv("XSCREENSAVER_WINDOW"))) {
            parsed = std::move(*error);
        }
    }
    if (const auto* error = std::get_if<glimmer::UsageError>(&parsed)) {
        std::cerr << error->message << '\n';
        return kUsageExitCode;
    }
    if (const auto* request = std::get_if<glimmer::InfoRequest>(&parsed)) {
        return printInfo(
            *request == glimmer::InfoRequest::Help ? glimmer::helpText() : glimmer::versionText(),
            closed.output);
    }
    return glimmer::runGlimmer(std::get<glimmer::Options>(parsed), closed);
} catch (const std::exception& error) {
    // The machine refused what the run needs (a terminal's modes, a pipe, memory); everything set
    // up so far has been handed back on the way here.
    std::cerr << "glimmer: " << error.what() << '\n';
    return kFailureExitCode;
}
