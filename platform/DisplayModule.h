#pragma once
// Displays that bring large libraries with them (SDL with the desktop's audio and input stacks,
// libchafa with glib) are built as modules the program loads only when it shows the picture there,
// so a run without them starts lean.
//
// The table is plain C: a module exports one symbol, glimmerDisplayModule, which returns its table
// of functions with the interface version and the build id it was built with; the program refuses a
// table of another version or of another build. No C++ type and no exception crosses the table: the
// program's Screen and ProgramSignals go across as opaque handles, what to open as `name=value` text
// that the module reads itself (DisplayModuleOptions.h), a key as a few bytes, a failure as a status
// and a message. Behind the table a module is C++ that calls the core (screen, services, scene,
// console, picture), which lives once, in the program: the program exports to the modules exactly
// the core functions they call and nothing else, a module nothing but its entry. Those calls use the
// program's layouts of the core's types, which is why a module of another build is refused even
// when the table's version agrees.

#include <stddef.h>
#include <stdint.h>

namespace glimmer {

inline constexpr const char* kWindowModuleFile = "glimmer-window.so";
inline constexpr const char* kTerminalModuleFile = "glimmer-terminal.so";

}  // namespace glimmer

extern "C" {

// Moves whenever the table below or the open request changes. The shapes of what crosses as a
// handle (Screen, ProgramSignals) are held by the build id instead, which CMake derives from the
// built core (platform/DisplayModuleBuildId.h, generated): a version moved by hand was missed once.
inline constexpr uint32_t kGlimmerDisplayAbiVersion = 2;
inline constexpr const char* kGlimmerDisplayModuleEntry = "glimmerDisplayModule";

typedef struct GlimmerDisplay GlimmerDisplay;  // the module's display
typedef struct GlimmerScreen GlimmerScreen;    // the program's Screen
typedef struct GlimmerSignals GlimmerSignals;  // the program's ProgramSignals

enum GlimmerStatus : int { kGlimmerOk = 0, kGlimmerFailed = 1 };
enum GlimmerKeyState : int { kGlimmerNoKey = 0, kGlimmerKey = 1, kGlimmerInputEnded = 2 };

// What the program asks a module to open: its options, one `name=value` a line, each name one the
// module knows (DisplayModuleOptions.h).
struct GlimmerOpenRequest {
    const char* options;
    size_t optionsLength;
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
    // kGlimmerBuildId of the module's build, NUL-terminated; read only once the version and the
    // size agree.
    const char* buildId;

    // The display, or NULL with the reason, NUL-terminated, in whyNot (cut to whyNotSize bytes): an
    // option it does not know or cannot take is such a reason.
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
