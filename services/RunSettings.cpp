/*
 * Turns the text of a run setting into a checked value by way of one table. A caller finds a row
 * by name or walks them all, then calls its apply, which parses the text and stores the result in
 * the RunSettings passed in. All three rows end in the same digit parser, so signs, blanks and
 * trailing characters are refused alike.
 */
#include "RunSettings.h"

#include <charconv>
#include <system_error>

namespace glimmer {

std::optional<long> parseWholeNumber(std::string_view text, long low, long high) {
    // Digits only: from_chars would take a sign, and "-0" is no way to write a number of passes.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars stops quietly at the first non-digit, so "12x" yields 12 with stop at the x; only
    // stop == end proves the whole text was used. A number too big for long comes back as an
    // error.
    if (text.empty() || error != std::errc{} || stop != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::optional<LocalTime> parseTimeOfDay(std::string_view text) {
    constexpr std::size_t kWithoutHundredths = 8;
    constexpr std::size_t kWithHundredths = 11;
    if (text.size() != kWithoutHundredths && text.size() != kWithHundredths) {
        return std::nullopt;
    }
    if (text[2] != ':' || text[5] != ':' || (text.size() == kWithHundredths && text[8] != '.')) {
        return std::nullopt;
    }
    auto field = [text](std::size_t at, long high) { return parseWholeNumber(text.substr(at, 2), 0, high); };
    const auto hours = field(0, 23);
    const auto minutes = field(3, 59);
    const auto seconds = field(6, 59);
    // The short form has nothing at offset 9, where substr would throw for eight characters, so
    // zero is supplied; "12:34:56.78" gives 78.
    const auto hundredths = text.size() == kWithHundredths ? field(9, 99) : std::optional<long>{0};
    if (!hours || !minutes || !seconds || !hundredths) {
        return std::nullopt;
    }
    return LocalTime{static_cast<int>(*hours), static_cast<int>(*minutes), static_cast<int>(*seconds),
                     static_cast<int>(*hundredths)};
}

namespace {

constexpr RunSetting kRunSettings[] = {
    {"time", "HH:MM:SS[.CC]",
     "seed the twinkling from this time of day instead of the clock\n(hundredths 00 when left out)",
     "a time of day HH:MM:SS.CC or HH:MM:SS, such as 12:34:56.78",
     [](RunSettings& settings, std::string_view value) {
         settings.time = parseTimeOfDay(value);
         return settings.time.has_value();
     }},
    {"passes", "N", "end after N passes, as if Space had been pressed", "a whole number of passes, 0 or more",
     [](RunSettings& settings, std::string_view value) {
         settings.passes = parseWholeNumber(value, 0, kMaxPasses);
         return settings.passes.has_value();
     }},
    {"pause", "MS", "length of one pause in milliseconds, 0 to 60000 (default 250)",
     "milliseconds from 0 to 60000",
     [](RunSettings& settings, std::string_view value) {
         const auto ms = parseWholeNumber(value, 0, kMaxPauseMs);
         // A refused pause leaves the earlier length standing, while a refused time or passes
         // empties its optional.
         if (ms) {
             settings.pause = std::chrono::milliseconds(*ms);
         }
         return ms.has_value();
     }},
};

}  // namespace

std::span<const RunSetting> runSettings() {
    return kRunSettings;
}

const RunSetting* runSettingNamed(std::string_view name) {
    for (const RunSetting& setting : kRunSettings) {
        if (setting.name == name) {
            // Points into the constant table, so it stays valid for the whole run.
            return &setting;
        }
    }
    return nullptr;
}

}  // namespace glimmer
