/*
 * Plays one pass of the animation on lights already placed. Three picks are drawn once and reused
 * in each group of ten, so the same positions change in the upper, middle and lower part. Going
 * dark takes one pause for all groups together and coming back takes one per group, four in a
 * pass.
 */
#include "Twinkle.h"

#include <array>

#include "Lights.h"
#include "StaticScene.h"

namespace glimmer {

namespace {
constexpr float kPauseCount = 800.0F;
constexpr int kDarkAttribute = 2;
// Added to a pick to reach its group: pick 3 means lights 3, 13 and 23.
constexpr std::array<int, 3> kGroupBases{0, 10, 20};
}  // namespace

void countingPause(Pacing& pacing, std::chrono::milliseconds length) {
    // The count itself has no effect on the picture; the wait comes from the pacer afterwards, and
    // a float holds whole numbers up to 801 exactly.
    float counter = 1.0F;
    while (counter <= kPauseCount) {
        counter += 1.0F;
    }
    pacing.pause(length);
}

void runTwinkleCycle(Screen& screen, RandomGenerator& random, SceneState& scene, Pacing& pacing,
                     std::chrono::milliseconds pauseLength) {
    scene.pickA = static_cast<float>(pickPosition(random.nextRandom()));
    scene.pickB = static_cast<float>(pickPosition(random.nextRandom()));
    scene.pickC = static_cast<float>(pickPosition(random.nextRandom()));
    // Nothing here keeps the picks apart; equal ones print the same light again.
    const std::array<int, 3> picks{toInteger(scene.pickA), toInteger(scene.pickB), toInteger(scene.pickC)};
    const LightTable& lights = scene.lights;
    auto colourOf = [&lights](int index) { return toInteger(lights[index].lightColour); };

    for (const int base : kGroupBases) {
        for (const int pick : picks) {
            printAtLight(screen, lights, pick + base, kSunGlyphCode, kDarkAttribute);
        }
        drawStar(screen, kWhite);
    }
    countingPause(pacing, pauseLength);

    for (const int base : kGroupBases) {
        drawStar(screen, kYellow);
        for (const int pick : picks) {
            printAtLight(screen, lights, pick + base, kAsteriskGlyphCode, colourOf(pick + base));
        }
        // The cursor goes back to the first light, whose glyph follows the pause without a move.
        const int first = picks[0] + base;
        screen.moveCursor(toInteger(lights[first].lightRow), toInteger(lights[first].lightColumn));
        countingPause(pacing, pauseLength);
        // Relies on the cursor set before the pause: a print in between would put this glyph in
        // the wrong cell.
        screen.setColours(colourOf(first));
        screen.printText(charString(kSunGlyphCode));
        printAtLight(screen, lights, picks[1] + base, kSunGlyphCode, colourOf(picks[1] + base));
        printAtLight(screen, lights, picks[2] + base, kSunGlyphCode, colourOf(picks[2] + base));
    }
}

}  // namespace glimmer
