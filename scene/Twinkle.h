#pragma once
// One pass of the animation: three positions are picked, the lights there go dark group by group
// while the star flashes white, then the star turns yellow and the lights come back, first as '*'
// and, after a pause, as the sun glyph.

#include <chrono>

#include "SceneState.h"
#include "screen/Screen.h"
#include "services/Platform.h"
#include "services/Random.h"

namespace glimmer {

// Counts to 800, then lets the pacer show everything and wait the real pause.
void countingPause(Pacing& pacing, std::chrono::milliseconds length);

void runTwinkleCycle(Screen& screen, RandomGenerator& random, SceneState& scene, Pacing& pacing,
                     std::chrono::milliseconds pauseLength);

}  // namespace glimmer
