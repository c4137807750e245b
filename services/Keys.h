#pragma once
// Key polling and the program's end.
//
// The driver polls once before every pass; pollKey never waits on the console. The program ends by
// unwinding: endProgram (and pollKey when redirected input runs out, and the run-time error report)
// throw ProgramEnd, which passes through the scene untouched up to main. main catches it, hands the
// display back, restores the terminal and everything else set up at start, and returns
// exitCode(). Nothing between the throw and main may catch it.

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

// Shows everything drawn, then takes the oldest waiting key: empty when none waits, one byte for a
// character, "\0" + scan code for a key without one. Ends the program (as endProgram does) when
// redirected input is exhausted.
KeyResult pollKey(Machine& machine);

}  // namespace glimmer
