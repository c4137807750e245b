#include "Run.h"

#include <optional>

#include "Driver.h"
#include "services/FixedClock.h"
#include "services/Keys.h"
#include "services/PassLimit.h"

namespace glimmer {

int runWithSettings(const RunSettings& settings, const RunPlatform& platform,
                    const std::function<void(const Screen&)>& afterHandBack) {
    std::optional<FixedClock> fixedClock;
    Clock& clock = settings.time ? fixedClock.emplace(*settings.time) : platform.clock;
    std::optional<PassLimit> passLimit;
    KeySource& keys = settings.passes ? passLimit.emplace(platform.keys, *settings.passes) : platform.keys;
    Machine machine{platform.display,       keys,
                    clock,                  platform.standardOutput,
                    platform.inputIsConsole, platform.outputIsConsole,
                    settings.pause};
    Screen screen(platform.display);
    platform.display.attach(screen);

    const auto handBack = [&] {
        platform.display.handBack();
        if (afterHandBack) {
            afterHandBack(screen);
        }
    };
    int exitCode = 0;
    try {
        runReportingErrors(screen, machine, platform.placeOf);
    } catch (const ProgramEnd& end) {
        exitCode = end.exitCode();
    } catch (...) {
        // The platform's own way out (a request to end from outside) hands back the same way.
        handBack();
        throw;
    }
    handBack();
    return exitCode;
}

}  // namespace glimmer
