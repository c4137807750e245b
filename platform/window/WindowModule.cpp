// The window display as a module the program loads only when it opens a window.

#include "WindowDisplay.h"
#include "platform/DisplayModule.h"

extern "C" {

__attribute__((visibility("default"))) bool glimmerWindowPossible() { return glimmer::windowPossible(); }

__attribute__((visibility("default"))) bool glimmerOpenWindow(const glimmer::WindowRequest& request,
                                                              std::string& whyNot, glimmer::OpenedDisplay& opened) {
    glimmer::WindowOptions options;
    if (request.saverWindowId != 0 || request.intoRoot) {
        options.placement = glimmer::WindowPlacement::Saver;
        options.saverWindowId = request.saverWindowId;
    } else if (request.fullscreen) {
        options.placement = glimmer::WindowPlacement::Fullscreen;
    }
    std::unique_ptr<glimmer::WindowDisplay> window = glimmer::openWindowDisplay(whyNot, options);
    if (!window) {
        return false;
    }
    glimmer::WindowDisplay* shown = window.release();
    opened = glimmer::OpenedDisplay{shown, shown};
    return true;
}
}
