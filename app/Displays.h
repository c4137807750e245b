#pragma once
// Which display shows the picture: a window on a desktop, else the terminal, else memory when an
// output file was asked for, else none at all (entering the mode then raises "Illegal function
// call"). A window or a terminal also has a keyboard of its own.

#include <memory>

#include "Options.h"
#include "platform/console/ProgramSignals.h"
#include "services/Platform.h"

namespace glimmer {

struct ChosenDisplay {
    std::unique_ptr<Display> display;
    KeySource* ownKeys = nullptr;  // the display's keyboard, when it has one
    // The keys are the display's, never standard input's: a screen saver's window, the service.
    bool saver = false;
};

// A display asked for by name that cannot be had says why on standard error; so, in auto mode, does
// each display tried when none of them can show the picture.
// For --serve, the service, or a std::runtime_error saying why it cannot start (the host key
// refused, the address taken, no place for the key).
ChosenDisplay chooseDisplay(const Options& options, ProgramSignals& signals);

}  // namespace glimmer
