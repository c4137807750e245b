#pragma once
// Displays that bring large libraries with them (SDL with the desktop's audio and input stacks,
// libchafa with glib) are built as modules the program loads only when it shows the picture there, so a run
// without them starts lean. This is what such a module offers, by C name.

#include <string>

#include "services/Platform.h"

namespace glimmer {

class ProgramSignals;

// An opened display with a keyboard of its own; the caller owns it and deletes it through Display.
struct OpenedDisplay {
    Display* display = nullptr;
    KeySource* keys = nullptr;
};

inline constexpr const char* kWindowModuleFile = "glimmer-window.so";
inline constexpr const char* kWindowPossibleEntry = "glimmerWindowPossible";
inline constexpr const char* kOpenWindowEntry = "glimmerOpenWindow";

using WindowPossibleEntry = bool (*)();

// Where the picture goes: a window of the program's own, over the whole screen or not, or an X
// window that a screen saver owns (`intoRoot` without an id: the screen's root window).
struct WindowRequest {
    bool fullscreen = false;
    bool intoRoot = false;
    unsigned long saverWindowId = 0;
};

// Opens the window into `opened`, or returns false with the reason in whyNot.
using OpenWindowEntry = bool (*)(const WindowRequest& request, std::string& whyNot, OpenedDisplay& opened);

// How the terminal shows the picture: asked of the terminal, or as the user says (--terminal).
enum class TerminalChoice { Auto, Kitty, Sixel, Symbols };

inline constexpr const char* kTerminalModuleFile = "glimmer-terminal.so";
inline constexpr const char* kOpenTerminalEntry = "glimmerOpenTerminal";

// Opens the terminal display into `opened`, or returns false with the reason in whyNot.
using OpenTerminalEntry = bool (*)(TerminalChoice mode, ProgramSignals& signals, std::string& whyNot,
                                   OpenedDisplay& opened);

}  // namespace glimmer
