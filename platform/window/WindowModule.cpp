// The window display as a module the program loads only when it opens a window.

#include "WindowDisplay.h"
#include "platform/DisplayModule.h"

extern "C" {

__attribute__((visibility("default"))) bool glimmerWindowPossible() { return glimmer::windowPossible(); }

__attribute__((visibility("default"))) glimmer::OpenedDisplay glimmerOpenWindow(std::string& whyNot) {
    std::unique_ptr<glimmer::WindowDisplay> window = glimmer::openWindowDisplay(whyNot);
    if (!window) {
        return {};
    }
    glimmer::WindowDisplay* opened = window.release();
    return glimmer::OpenedDisplay{opened, opened};
}
}
