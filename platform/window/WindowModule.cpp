// The window display as a module the program loads only when it opens a window.

#include "WindowDisplay.h"
#include "platform/DisplayModuleEntry.h"

namespace {

glimmer::OpenedDisplay openWindow(const glimmer::DisplayRequest& request,
                                  glimmer::ProgramSignals& signals, std::string& whyNot) {
    glimmer::WindowOptions options;
    options.wakeFd = signals.wakeFd();
    if (request.window.saverWindowId != 0 || request.window.intoRoot) {
        options.placement = glimmer::WindowPlacement::Saver;
        options.saverWindowId = request.window.saverWindowId;
    } else if (request.window.fullscreen) {
        options.placement = glimmer::WindowPlacement::Fullscreen;
    }
    std::unique_ptr<glimmer::WindowDisplay> window = glimmer::openWindowDisplay(whyNot, options);
    glimmer::KeySource* keys = window.get();
    return glimmer::OpenedDisplay{std::move(window), keys};
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const GlimmerDisplayModule* glimmerDisplayModule() {
    return glimmer::module::table<&openWindow>();
}
