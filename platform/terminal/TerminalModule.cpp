// The terminal display as a module the program loads only when it draws in the terminal.

#include "TerminalDisplay.h"
#include "platform/DisplayModuleEntry.h"

namespace {

glimmer::OpenedDisplay openTerminal(const glimmer::DisplayRequest& request, glimmer::ProgramSignals& signals,
                                    std::string& whyNot) {
    std::unique_ptr<glimmer::TerminalDisplay> terminal =
        glimmer::openTerminalDisplay(request.terminal, signals, whyNot);
    glimmer::KeySource* keys = terminal.get();
    return glimmer::OpenedDisplay{std::move(terminal), keys};
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const GlimmerDisplayModule* glimmerDisplayModule() {
    return glimmer::module::table<&openTerminal>();
}
