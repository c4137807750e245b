// The terminal display as a module the program loads only when it draws in the terminal.

#include "TerminalDisplay.h"
#include "platform/DisplayModule.h"

extern "C" {

__attribute__((visibility("default"))) bool glimmerOpenTerminal(glimmer::TerminalChoice mode,
                                                                glimmer::ProgramSignals& signals,
                                                                std::string& whyNot,
                                                                glimmer::OpenedDisplay& opened) {
    std::unique_ptr<glimmer::TerminalDisplay> terminal = glimmer::openTerminalDisplay(mode, signals, whyNot);
    if (!terminal) {
        return false;
    }
    glimmer::TerminalDisplay* shown = terminal.release();
    opened = glimmer::OpenedDisplay{shown, shown};
    return true;
}
}
