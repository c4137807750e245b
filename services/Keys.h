#pragma once
// Key polling and the program's end.
//
// The driver polls once before every pass; pollKey never waits on the console. The program ends by
// unwinding: endProgram (and pollKey when redirected input runs out, and the run-time error report)
// throw ProgramEnd, which passes through the scene untouched up to main. main catches it, hands the
// display back, restores the terminal and everything else set up at start, and returns
// exitCode(). Nothing between the throw and main may catch it.

#include <cstdint>
#include <exception>

#include "services/Platform.h"

namespace glimmer {

class ProgramEnd final : public std::exception {
public:
    // errorCode 0 for a normal end; after a run-time error group 16 in the high byte and the error
    // number in the low byte.
    explicit ProgramEnd(std::uint16_t errorCode = 0) noexcept : m_errorCode(errorCode) {}

    [[nodiscard]] std::uint16_t errorCode() const noexcept { return m_errorCode; }
    // Every end of the program, a reported run-time error included, returns 0 to the system.
    [[nodiscard]] int exitCode() const noexcept { return 0; }
    [[nodiscard]] const char* what() const noexcept override { return "glimmer program end"; }

private:
    std::uint16_t m_errorCode;
};

// Ends the program without error. Does not return: throws ProgramEnd.
[[noreturn]] void endProgram();

// Shows everything drawn, then takes the oldest waiting key: empty when none waits, one byte for a
// character, "\0" + scan code for a key without one. Ends the program (as endProgram does) when
// redirected input is exhausted.
KeyResult pollKey(Machine& machine);

}  // namespace glimmer
