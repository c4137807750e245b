// The window display as a module the program loads only when it opens a window.

#include "WindowDisplay.h"
#include "platform/DisplayModule.h"

extern "C" {

__attribute__((visibility("default"))) bool glimmerWindowPossible() { return glimmer::windowPossible(); }

__attribute__((visibility("default"))) bool glimmerOpenWindow(std::string& whyNot, glimmer::OpenedDisplay& opened) {
    std::unique_ptr<glimmer::WindowDisplay> window = glimmer::openWindowDisplay(whyNot);
    if (!window) {
        return false;
    }
    glimmer::WindowDisplay* shown = window.release();
    opened = glimmer::OpenedDisplay{shown, shown};
    return true;
}
}
