#pragma once
// The report of a fatal run-time error, and the two kinds of message printed when the program
// cannot run at all.
//
// A RuntimeError unwinds to runReportingErrors, which calls reportRuntimeError: the display sees
// the text first (a display over the console hands the console back; one of its own may draw the
// text), the report goes to standard output, and when both standard input and output are the
// console the user is asked for a key. Then the program ends as endProgram does, by throwing
// ProgramEnd; so the handler for RuntimeError must sit inside the try block whose handler takes
// ProgramEnd, hands the display back and returns its exit code (runWithSettings). The formatting
// functions are pure and never print.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "screen/RuntimeError.h"
#include "services/Platform.h"

namespace glimmer {

inline constexpr std::string_view kModuleName = "GLIMMER3";
inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kKeyPrompt = "Hit any key to return to system";
// How long the prompt stands before typed-ahead keys are thrown away and a new key is awaited.
inline constexpr std::chrono::milliseconds kPromptSettle{150};
// Exit code after a low-level failure; every other end returns 0.
inline constexpr int kLowLevelFailureExitCode = 255;

// The text of a run-time error number, "Unprintable error" for a number without one.
std::string_view errorMessage(int number);

// The report without the prompt: line end, message, " in module GLIMMER3 at address SSSS:OOOO",
// line end. The place's high 16 bits print as the segment, its low 16 bits as the offset.
std::string formatRuntimeErrorReport(int number, std::uint32_t place);

// Prints the report, prompts on the console, and ends the program: throws ProgramEnd. The short
// wait before the prompt's key is the pacer's, after showReport has handed the display back.
[[noreturn]] void reportRuntimeError(const RuntimeError& error, Machine& machine, Pacing& pacing);

enum class StartupFailure : std::uint8_t {
    WrongSystem,
    InitializationFailed,
    OutOfMemory,
    MemoryArena,
    FarHeap,
};

// Line end, message, line end; no place, no prompt. The program then ends with 0 without touching
// the display, which has not been changed yet.
std::string formatStartupFailure(StartupFailure failure);

enum class LowLevelFailure : std::uint8_t {
    FloatingPointNotLoaded,  // R6002
    IntegerDivideByZero,     // R6003
};

// "\r\nrun-time error R6003\r\n- integer divide by 0\r\n"; the program then ends at once with
// kLowLevelFailureExitCode.
std::string formatLowLevelFailure(LowLevelFailure failure);

}  // namespace glimmer
