/*
 * Composes the texts of fatal failures from small constant tables and, for run-time errors,
 * delivers them and ends the program. reportRuntimeError resolves the place, formats the report
 * once, and sends that same text to the display and to standard output. The startup and low-level
 * formatters only return strings, so printing and exiting are left to their callers.
 */
#include "ErrorReport.h"

#include <array>
#include <cstddef>
#include <utility>

#include "services/Keys.h"

namespace glimmer {

namespace {

constexpr std::array<std::pair<int, std::string_view>, 2> kErrorTexts{{
    {static_cast<int>(ErrorNumber::IllegalFunctionCall), "Illegal function call"},
    {static_cast<int>(ErrorNumber::OutOfMemory), "Out of memory"},
}};
constexpr std::string_view kUnprintable = "Unprintable error";

// Indexed directly by StartupFailure's value, so the texts must keep the enumerators' order; the
// assertion below checks only the count.
constexpr std::array<std::string_view, 5> kStartupTexts{{
    "Requires DOS 2.10 or later",
    "Error during run-time initialization",
    "Out of memory",
    "DOS memory-arena error",
    "Far heap corrupt",
}};
static_assert(kStartupTexts.size() == static_cast<std::size_t>(StartupFailure::FarHeap) + 1);

struct LowLevelText {
    std::string_view code;
    std::string_view text;
};
constexpr std::array<LowLevelText, 2> kLowLevelTexts{{
    {"R6002", "floating point not loaded"},
    {"R6003", "integer divide by 0"},
}};
static_assert(kLowLevelTexts.size() == static_cast<std::size_t>(LowLevelFailure::IntegerDivideByZero) + 1);

// Appends exactly four digits, highest first, keeping leading zeros and ignoring bits above the
// low 16: place 0x00120A3F, split by the caller, prints as 0012:0A3F.
void appendHexWord(std::string& out, std::uint32_t word) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += kDigits[(word >> shift) & 0xFU];
    }
}

bool promptApplies(const Machine& machine) {
    return machine.inputIsConsole && machine.outputIsConsole;
}

std::string promptText() {
    std::string text{kLineEnd};
    text += kKeyPrompt;
    return text;
}

}  // namespace

std::string_view errorMessage(int number) {
    for (const auto& [known, text] : kErrorTexts) {
        if (known == number) {
            return text;
        }
    }
    return kUnprintable;
}

std::string formatRuntimeErrorReport(int number, std::uint32_t place) {
    std::string report{kLineEnd};
    report += errorMessage(number);
    report += " in ";
    report += "module ";
    report += kModuleName;
    report += " at address ";
    appendHexWord(report, place >> 16);
    report += ':';
    appendHexWord(report, place & 0xFFFFU);
    report += kLineEnd;
    return report;
}

void reportRuntimeError(const RuntimeError& error, Machine& machine, Pacing& pacing) {
    // Without a placeOf function the report shows 0000:0000.
    const std::uint32_t place = machine.placeOf ? machine.placeOf(error.place()) : 0U;
    const auto report = formatRuntimeErrorReport(error.number(), place);
    const bool prompt = promptApplies(machine);
    // Must precede the writes below, because a display covering the console gives it back here.
    machine.display.showReport(prompt ? report + promptText() : report);
    machine.standardOutput.write(report);
    if (prompt) {
        machine.standardOutput.write(promptText());
        pacing.pause(kPromptSettle);
        // Discarding after the pause also drops keys typed during it, so waitKey needs a fresh
        // one. Its result is ignored: ended input finishes the program just as a key does.
        machine.keys.discardTyped();
        machine.keys.waitKey();
        machine.standardOutput.write(kLineEnd);
    }
    throw ProgramEnd{};
}

std::string formatStartupFailure(StartupFailure failure) {
    std::string text{kLineEnd};
    text += kStartupTexts[static_cast<std::size_t>(failure)];
    text += kLineEnd;
    return text;
}

std::string formatLowLevelFailure(LowLevelFailure failure) {
    const auto& entry = kLowLevelTexts[static_cast<std::size_t>(failure)];
    std::string text{kLineEnd};
    text += "run-time error ";
    text += entry.code;
    text += kLineEnd;
    text += "- ";
    text += entry.text;
    text += kLineEnd;
    return text;
}

}  // namespace glimmer
