#pragma once
// Key polling and the program's end.
//
// The driver polls once before every pass; pollKey never waits on the console. The program ends by
// unwinding: endProgram (and pollKey when redirected input runs out, and the run-time error report)
// throw ProgramEnd, which passes through the scene untouched up to runWithSettings (scene/Run.h).
// That catches it, hands the display back and returns exitCode(); the program's main then restores
// the terminal and everything else set up at start. Nothing in between may catch it.

#include <exception>

#include "services/Platform.h"

namespace glimmer {

class ProgramEnd final : public std::exception {
public:
    // Every end of the program, a reported run-time error included, returns 0 to the system.
    [[nodiscard]] int exitCode() const noexcept { return 0; }
    [[nodiscard]] const char* what() const noexcept override { return "glimmer program end"; }
};

// Ends the program without error. Does not return: throws ProgramEnd.
[[noreturn]] void endProgram();

// Shows everything drawn (through the pacing), then takes the oldest waiting key: empty when none
// waits, one byte for a character, "\0" + scan code for a key without one. Ends the program (as
// endProgram does) when redirected input is exhausted.
KeyResult pollKey(Machine& machine, Pacing& pacing);

}  // namespace glimmer
