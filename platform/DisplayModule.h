#pragma once
// Displays that bring large libraries with them (SDL with the desktop's audio and input stacks,
// libchafa with glib) are built as modules the program loads only when it shows the picture there,
// so a run without them starts lean.
//
// The boundary is plain C: a module exports one symbol, glimmerDisplayModule, which returns its
// table of functions with the interface version it was built for; the program refuses a table of
// another version. No C++ type and no exception crosses: the program's Screen and ProgramSignals go
// across as opaque handles, a key as a few bytes, a failure as a status and a message. The core
// (screen, services, scene, console, picture) lives once, in the program; a module calls into it
// there and exports nothing else.

#include <stddef.h>
#include <stdint.h>

namespace glimmer {

// How the terminal shows the picture: asked of the terminal, or as the user says (--terminal).
enum class TerminalChoice { Auto, Kitty, Sixel, Symbols };

// Where the picture goes in a window: one of the program's own, over the whole screen or not, or an
// X window that a screen saver owns (`intoRoot` without an id: the screen's root window).
struct WindowRequest {
    bool fullscreen = false;
    bool intoRoot = false;
    unsigned long saverWindowId = 0;
};

// What a module is asked to open: each module reads its own part.
struct DisplayRequest {
    TerminalChoice terminal = TerminalChoice::Auto;
    WindowRequest window;
};

inline constexpr const char* kWindowModuleFile = "glimmer-window.so";
inline constexpr const char* kTerminalModuleFile = "glimmer-terminal.so";

}  // namespace glimmer

extern "C" {

// Moves whenever the table below changes, or the shape of what crosses it as a handle (Screen,
// ProgramSignals).
inline constexpr uint32_t kGlimmerDisplayAbiVersion = 2;
inline constexpr const char* kGlimmerDisplayModuleEntry = "glimmerDisplayModule";

typedef struct GlimmerDisplay GlimmerDisplay;  // the module's display
typedef struct GlimmerScreen GlimmerScreen;    // the program's Screen
typedef struct GlimmerSignals GlimmerSignals;  // the program's ProgramSignals

enum GlimmerStatus : int { kGlimmerOk = 0, kGlimmerFailed = 1 };
enum GlimmerKeyState : int { kGlimmerNoKey = 0, kGlimmerKey = 1, kGlimmerInputEnded = 2 };

// What the program asks a module to open (DisplayRequest).
struct GlimmerOpenRequest {
    int terminalChoice;           // TerminalChoice
    int fullscreen;               // 0 or 1
    int intoRoot;                 // 0 or 1
    unsigned long saverWindowId;  // a screen saver's X window, 0 for none
};

// A key result: a poll's state and, for a key, its bytes (one, or 0 and a scan code).
struct GlimmerKey {
    int state;
    uint8_t length;
    char bytes[7];
};

// Every function taking a display returns kGlimmerOk, or kGlimmerFailed with the reason in
// failure(); the calls and their order are those of the program's Display and KeySource.
struct GlimmerDisplayModule {
    uint32_t abiVersion;  // kGlimmerDisplayAbiVersion of the module's build
    uint32_t tableSize;   // sizeof(GlimmerDisplayModule) of the module's build

    // The display, or NULL with the reason, NUL-terminated, in whyNot (cut to whyNotSize bytes).
    GlimmerDisplay* (*open)(const GlimmerOpenRequest* request, GlimmerSignals* signals, char* whyNot,
                            size_t whyNotSize);
    // Hands the display back if it was not yet and frees it.
    void (*close)(GlimmerDisplay* display);
    // The reason of the last failed call; valid until the next call.
    const char* (*failure)(GlimmerDisplay* display);

    int (*attach)(GlimmerDisplay* display, GlimmerScreen* screen);
    int (*standsForConsole)(GlimmerDisplay* display, int* stands);
    int (*canShowMode9)(GlimmerDisplay* display, int* can);
    int (*screenChanged)(GlimmerDisplay* display);
    int (*bell)(GlimmerDisplay* display);
    int (*present)(GlimmerDisplay* display);
    // Waits until the deadline, in nanoseconds of the process's steady clock since its epoch;
    // *gone becomes 1 once the viewer has gone, else 0.
    int (*waitUntil)(GlimmerDisplay* display, int64_t deadlineNs, int* gone);
    int (*showReport)(GlimmerDisplay* display, const char* text, size_t length);
    int (*handBack)(GlimmerDisplay* display);

    int (*pollKey)(GlimmerDisplay* display, GlimmerKey* key);
    int (*discardTyped)(GlimmerDisplay* display);
    // key->state is kGlimmerKey, or kGlimmerInputEnded.
    int (*waitKey)(GlimmerDisplay* display, GlimmerKey* key);
};

typedef const GlimmerDisplayModule* (*GlimmerDisplayModuleEntry)(void);

}  // extern "C"
