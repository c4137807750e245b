#pragma once
// The page's address parameters, the web's counterpart of the command line's knobs:
// ?time=12:34:56.78&passes=3&pause=250. The page hands them over as "name=value" strings, already
// decoded from the address; a parameter given twice takes its last value.

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "services/RunSettings.h"

namespace glimmer {

// The page takes the run settings and nothing else.
struct PageOptions : RunSettings {};

// Why the parameters were refused: one sentence naming the parameter and what it accepts.
struct PageRefusal {
    std::string message;
};

using ParsedPageOptions = std::variant<PageOptions, PageRefusal>;

ParsedPageOptions parsePageOptions(const std::vector<std::string>& parameters);

// For a visitor who asks for reduced motion: the star flashes white once a pass, for one pause of
// four, so pauses of at least this keep it below three flashes a second.
constexpr std::chrono::milliseconds kReducedMotionPause{170};

// The options with their pause raised to kReducedMotionPause where it is shorter.
PageOptions withReducedMotion(PageOptions options);

}  // namespace glimmer
