// The window display as a module the program loads only when it opens a window.

#include "WindowDisplay.h"
#include "WindowRequest.h"
#include "platform/DisplayModuleEntry.h"

namespace {

glimmer::OpenedDisplay openWindow(std::string_view optionText, glimmer::ProgramSignals& signals,
                                  std::string& whyNot) {
    const std::optional<glimmer::WindowRequest> request =
        glimmer::readWindowModuleOptions(optionText, whyNot);
    if (!request) {
        return {};
    }
    glimmer::WindowOptions options;
    options.wakeFd = signals.wakeFd();
    // The saver's window wins over full screen when both are asked for. A bare root request leaves
    // the id at 0, which adoptWindow takes as the screen's root window.
    if (request->saverWindowId != 0 || request->intoRoot) {
        options.placement = glimmer::WindowPlacement::Saver;
        options.saverWindowId = request->saverWindowId;
    } else if (request->fullscreen) {
        options.placement = glimmer::WindowPlacement::Fullscreen;
    }
    std::unique_ptr<glimmer::WindowDisplay> window = glimmer::openWindowDisplay(whyNot, options);
    // Taken before the move empties the unique_ptr; the display keeps ownership, and a null window
    // gives null keys.
    glimmer::KeySource* keys = window.get();
    return glimmer::OpenedDisplay{std::move(window), keys};
}

}  // namespace

// Unmangled and exported, so that whoever loads the module can look it up by name.
extern "C" __attribute__((visibility("default"))) const GlimmerDisplayModule* glimmerDisplayModule() {
    return glimmer::module::table<&openWindow>();
}
