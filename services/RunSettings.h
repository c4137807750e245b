#pragma once
// The settings a run can be given from outside (a command line, a page address), read the same
// way wherever they come from: a time of day to seed from, a number of passes, a pause length.

#include <optional>
#include <string_view>

#include "services/Platform.h"

namespace glimmer {

inline constexpr long kMaxPasses = 1'000'000'000;
inline constexpr long kMaxPauseMs = 60'000;

// A decimal whole number low..high and nothing else; nullopt otherwise.
std::optional<long> parseWholeNumber(std::string_view text, long low, long high);

// HH:MM:SS or HH:MM:SS.CC, each field two digits and within its range; nullopt otherwise.
std::optional<LocalTime> parseTimeOfDay(std::string_view text);

}  // namespace glimmer
