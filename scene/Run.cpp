/*
 * Builds the machine a run sees, with clock and keys replaced where the settings ask for it, and
 * lets the scene run on a new screen until an exception ends it. ProgramEnd becomes the exit code;
 * anything else passes on. Both ways go through the same hand-back first.
 */
#include "Run.h"

#include <exception>
#include <optional>

#include "Driver.h"
#include "services/FixedClock.h"
#include "services/Keys.h"
#include "services/PassLimit.h"

namespace glimmer {

int runWithSettings(const RunSettings& settings, const Machine& machine, Pacer& pacer,
                    const std::function<void(const Screen&)>& afterHandBack) {
    // Declared at function level because `clock` may refer to the object inside the optional,
    // which has to live as long as the run; the same holds for passLimit and `keys`.
    std::optional<FixedClock> fixedClock;
    Clock& clock = settings.time ? fixedClock.emplace(*settings.time) : machine.clock;
    std::optional<PassLimit> passLimit;
    KeySource& keys = settings.passes ? passLimit.emplace(machine.keys, *settings.passes) : machine.keys;
    Machine run{machine.display,
                keys,
                clock,
                machine.standardOutput,
                machine.inputIsConsole,
                machine.outputIsConsole,
                settings.pause,
                machine.placeOf};
    Screen screen(machine.display);
    pacer.attach(screen);

    // The last picture is written also when a display could not be handed back.
    const auto handBack = [&] {
        std::exception_ptr failed;
        try {
            pacer.handBack();
        } catch (...) {
            failed = std::current_exception();
        }
        if (afterHandBack) {
            afterHandBack(screen);
        }
        if (failed) {
            std::rethrow_exception(failed);
        }
    };
    int exitCode = 0;
    try {
        // Ends only by throwing, so exitCode keeps its 0 only when ProgramEnd carries 0.
        runReportingErrors(screen, run, pacer);
    } catch (const ProgramEnd& end) {
        exitCode = end.exitCode();
    } catch (...) {
        // The platform's own way out (a request to end from outside) hands back the same way.
        handBack();
        throw;
    }
    // Outside the try block, so a failure raised here goes to the caller and does not start a
    // second hand-back.
    handBack();
    return exitCode;
}

int runWithSettings(const RunSettings& settings, const Machine& machine,
                    const std::function<void(const Screen&)>& afterHandBack) {
    // Without an end watch, this pacer's checks around each wait do nothing.
    Pacer pacer(machine.display);
    return runWithSettings(settings, machine, pacer, afterHandBack);
}

}  // namespace glimmer
