#pragma once
// The program's control flow: set up the screen and the generator, draw the static picture, put
// the lights on the tree, then twinkle pass after pass until a poll returns a single space.

#include "SceneState.h"
#include "screen/Screen.h"
#include "services/ErrorReport.h"
#include "services/Platform.h"
#include "services/Random.h"

namespace glimmer {

// Runs the whole program on `screen`, which must be attached to machine.display, its waits paced
// by `pacing`. Ends only by throwing: ProgramEnd from endProgram, or a RuntimeError from a failing
// operation.
[[noreturn]] void runProgram(Screen& screen, Machine& machine, Pacing& pacing, RandomGenerator& random,
                             SceneState& scene);

// The whole program with its own generator and scene numbers; a run-time error is reported, which
// ends the program too. Ends only by throwing ProgramEnd.
[[noreturn]] void runReportingErrors(Screen& screen, Machine& machine, Pacing& pacing);

// The start-up steps up to and including the lights, without the main loop.
void startScene(Screen& screen, Machine& machine, RandomGenerator& random, SceneState& scene);

}  // namespace glimmer
