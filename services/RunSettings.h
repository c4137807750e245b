#pragma once
// The settings a run can be given from outside (a command line, a page address), read the same
// way wherever they come from: a time of day to seed from, a number of passes, a pause length.

#include <chrono>
#include <optional>
#include <span>
#include <string_view>

#include "services/Platform.h"

namespace glimmer {

inline constexpr long kMaxPasses = 1'000'000'000;
inline constexpr long kMaxPauseMs = 60'000;

// Decimal digits, no sign, for a whole number low..high and nothing else; nullopt otherwise.
std::optional<long> parseWholeNumber(std::string_view text, long low, long high);

// HH:MM:SS or HH:MM:SS.CC, each field two digits and within its range; nullopt otherwise.
std::optional<LocalTime> parseTimeOfDay(std::string_view text);

struct RunSettings {
    std::optional<LocalTime> time;  // seed from this time of day instead of the clock
    std::optional<long> passes;     // end after this many passes, as if a space had been typed
    std::chrono::milliseconds pause{250};
};

// One knob as every way of starting a run names it: "time" is --time on the command line and
// ?time= in the page's address. The row is all there is to a knob: what its value is called, what
// the help says of it, what a refusal says is accepted, and how the value is applied. The command
// line's help and the page's refusals are made from these rows; the manual is held against them
// by a test.
struct RunSetting {
    std::string_view name;
    std::string_view metavar;   // the value as the help and the manual write it: HH:MM:SS[.CC]
    std::string_view help;      // what the help says, its lines joined by '\n'
    std::string_view accepted;  // what a refused value is told is expected
    bool (*apply)(RunSettings& settings, std::string_view value);  // false when the value is refused
};

// Every knob, in the order the help lists them.
std::span<const RunSetting> runSettings();

// The setting of that name, nullptr when there is none.
const RunSetting* runSettingNamed(std::string_view name);

}  // namespace glimmer
