// The terminal display as a module the program loads only when it draws in the terminal.

#include "TerminalChoice.h"
#include "TerminalDisplay.h"
#include "platform/DisplayModuleEntry.h"

namespace {

glimmer::OpenedDisplay openTerminal(std::string_view optionText, glimmer::ProgramSignals& signals,
                                    std::string& whyNot) {
    const std::optional<glimmer::TerminalChoice> choice =
        glimmer::readTerminalModuleOptions(optionText, whyNot);
    if (!choice) {
        return {};
    }
    std::unique_ptr<glimmer::TerminalDisplay> terminal =
        glimmer::openTerminalDisplay(*choice, signals, whyNot);
    glimmer::KeySource* keys = terminal.get();
    return glimmer::OpenedDisplay{std::move(terminal), keys};
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const GlimmerDisplayModule* glimmerDisplayModule() {
    return glimmer::module::table<&openTerminal>();
}
