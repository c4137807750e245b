#include <cstdlib>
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
}

int main(int argc, char** argv) {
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
        std::cout << (*request == glimmer::InfoRequest::Help ? glimmer::helpText() : glimmer::versionText());
        return 0;
    }
    try {
        return glimmer::runGlimmer(std::get<glimmer::Options>(parsed));
    } catch (const std::exception& error) {
        // The machine refused what the run needs (a terminal's modes, a pipe); everything set up
        // so far has been handed back on the way here.
        std::cerr << "glimmer: " << error.what() << '\n';
        return kFailureExitCode;
    }
}
