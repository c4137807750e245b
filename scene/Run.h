#pragma once
// One run of the program on whatever platform starts it (the command line's program, the web
// page): the settings applied (a fixed time of day for the seed, a number of passes), the screen
// attached to the display, the program run with its run-time errors reported, and the display
// handed back however the run ended.

#include <functional>

#include "screen/Screen.h"
#include "services/ErrorReport.h"
#include "services/Platform.h"
#include "services/RunSettings.h"

namespace glimmer {

// What the platform gives a run.
struct RunPlatform {
    Display& display;
    KeySource& keys;
    Clock& clock;  // the machine's clock; a time in the settings stands in for it
    TextOutput& standardOutput;
    bool inputIsConsole = false;
    bool outputIsConsole = false;
    PlaceOf placeOf;
};

// Runs the program to its end. `afterHandBack`, when given, sees the last picture once the display
// has been handed back (to write it to a file). The exit code of the program's end; an exception
// of the platform's own passes on after the same hand-back.
int runWithSettings(const RunSettings& settings, const RunPlatform& platform,
                    const std::function<void(const Screen&)>& afterHandBack = {});

}  // namespace glimmer
