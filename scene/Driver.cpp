/*
 * Sets up the scene, then runs twinkle passes until a key poll returns exactly one space, and
 * turns a RuntimeError from any step into a report. Set-up and passes share one generator and one
 * SceneState, so startScene has to fill the light table before the first pass reads it.
 */
#include "Driver.h"

#include "Lights.h"
#include "StaticScene.h"
#include "Twinkle.h"
#include "screen/RuntimeError.h"
#include "services/Keys.h"

namespace glimmer {

namespace {
constexpr int kForeground = 10;
constexpr int kGreen = 2;
constexpr float kRunningColourStart = 8.0F;
}  // namespace

void startScene(Screen& screen, Machine& machine, RandomGenerator& random, SceneState& scene) {
    screen.setScreenMode(kGraphicsMode);
    screen.clearScreen();
    // Seeding comes before placeLights, which draws the first numbers.
    random.seedRandom(static_cast<double>(timeOfDay(machine.clock)));
    // Starting at 8 makes the first light 9 or 10, inside the bright range.
    scene.runningColour = kRunningColourStart;
    screen.setColours(kForeground, kGreen);
    drawStaticScene(screen);
    placeLights(screen, random, scene);
}

void runReportingErrors(Screen& screen, Machine& machine, Pacing& pacing) {
    RandomGenerator random;
    SceneState scene;
    try {
        runProgram(screen, machine, pacing, random, scene);
    } catch (const RuntimeError& error) {
        reportRuntimeError(error, machine, pacing);
    }
}

void runProgram(Screen& screen, Machine& machine, Pacing& pacing, RandomGenerator& random,
                SceneState& scene) {
    startScene(screen, machine, random, scene);
    while (pollKey(machine, pacing) != " ") {
        runTwinkleCycle(screen, random, scene, pacing, machine.pauseLength);
    }
    endProgram();
}

}  // namespace glimmer
