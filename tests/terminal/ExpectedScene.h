#pragma once
// The picture the scene draws from a fixed time of day, drawn on a headless display: what a
// terminal should show after the same number of passes.

#include <chrono>

#include "platform/console/StandardStreams.h"
#include "platform/headless/HeadlessDisplay.h"
#include "scene/Driver.h"
#include "scene/Pacer.h"
#include "scene/Twinkle.h"
#include "services/FixedClock.h"

namespace glimmer::test {

inline constexpr LocalTime kSeedTime{12, 34, 56, 78};

class NoKeys final : public KeySource {
public:
    KeyPoll pollKey() override { return KeyPoll::nothing(); }
    void discardTyped() override {}
    std::optional<KeyResult> waitKey() override { return std::nullopt; }
};

struct ExpectedScene {
    HeadlessDisplay display{[](Deadline) {}};
    Screen screen{display};
    NoKeys keys;
    FixedClock clock{kSeedTime};
    StandardOutput output;
    Machine machine{display, keys, clock, output};
    Pacer pacer{display};
    RandomGenerator random;
    SceneState scene;

    explicit ExpectedScene(int passes) {
        display.attach(screen);
        startScene(screen, machine, random, scene);
        for (int pass = 0; pass < passes; ++pass) {
            runTwinkleCycle(screen, random, scene, pacer, std::chrono::milliseconds(0));
        }
    }
};

}  // namespace glimmer::test
