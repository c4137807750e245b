#pragma once
// The page's address parameters, the web's counterpart of the command line's knobs:
// ?time=12:34:56.78&passes=3&pause=250. The page hands them over as "name=value" strings, already
// decoded from the address; a parameter given twice takes its last value.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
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

// A refusal quotes at most this many characters of a value, then "…".
constexpr std::size_t kShownValueChars = 40;

// A value (UTF-8) as a refusal quotes it: cut to kShownValueChars characters, every character
// that is not seen but changes how the text around it reads (a bidirectional control, a zero
// width) written out as <U+202E>, and the whole isolated (U+2068 ... U+2069), so that a
// right-to-left value does not reorder the sentence around it.
std::string shownValue(std::string_view value);

// For a visitor who asks for reduced motion: the star flashes white once a pass, for one pause of
// four, so pauses of at least this keep it below three flashes a second.
constexpr std::chrono::milliseconds kReducedMotionPause{170};

// The options with their pause raised to kReducedMotionPause where it is shorter.
PageOptions withReducedMotion(PageOptions options);

}  // namespace glimmer
