#pragma once
// One run of the program on whatever platform starts it (the command line's program, the web
// page): the settings applied (a fixed time of day for the seed, a number of passes), the screen
// attached to the display, the program run with its run-time errors reported, and the display
// handed back however the run ended.

#include <functional>

#include "scene/Pacer.h"
#include "screen/Screen.h"
#include "services/ErrorReport.h"
#include "services/Platform.h"
#include "services/RunSettings.h"

namespace glimmer {

// Runs the program to its end on what the machine gives, its clock, keys and pause as the settings
// say, its waits paced by `pacer`, whose first display is machine.display. Every display of the
// pacer is attached to the one screen and handed back however the run ended; `afterHandBack`, when
// given, then sees the last picture (to write it to a file). The exit code of the program's end;
// an exception of the platform's own passes on after the same hand-back.
int runWithSettings(const RunSettings& settings, const Machine& machine, Pacer& pacer,
                    const std::function<void(const Screen&)>& afterHandBack = {});
// The same with a pacer of machine.display alone.
int runWithSettings(const RunSettings& settings, const Machine& machine,
                    const std::function<void(const Screen&)>& afterHandBack = {});

}  // namespace glimmer
