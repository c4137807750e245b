#pragma once
// Displays that bring large libraries with them (SDL and the desktop's audio and input stacks,
// glib) are built as modules the program loads only when it shows the picture there, so a run
// without them starts lean. This is what such a module offers, by C name.

#include <string>

#include "services/Platform.h"

namespace glimmer {

// An opened display with a keyboard of its own; the caller owns it and deletes it through Display.
struct OpenedDisplay {
    Display* display = nullptr;
    KeySource* keys = nullptr;
};

inline constexpr const char* kWindowModuleFile = "glimmer-window.so";
inline constexpr const char* kWindowPossibleEntry = "glimmerWindowPossible";
inline constexpr const char* kOpenWindowEntry = "glimmerOpenWindow";

using WindowPossibleEntry = bool (*)();
// Opens the window, or returns nothing with the reason in whyNot.
using OpenWindowEntry = OpenedDisplay (*)(std::string& whyNot);

}  // namespace glimmer
