#pragma once
// What the window display asks of X itself, beyond what SDL offers: which screen a window is on,
// the window manager's frame around it, the size the server really gave it, and windows that go
// away under the program (a screen saver's window, or one destroyed with `xdotool windowclose`).
//
// X reports an error about a destroyed window asynchronously, and Xlib's own answer to it is to
// end the process. The handler installed here notes errors about the one window watched instead,
// so the display treats that window as closed; every other error goes to the handler found before.
// A connection lost to the server itself (it ended) cannot be answered inside Xlib, which lets no
// call return after it: the run ends there through ProgramSignals::endForLostDisplay, its
// recording and snapshot written, with "the X display went away" and exit status 1.
// Off X (Wayland, SDL's dummy driver) every query answers "not known" and nothing is installed.

#include <SDL.h>

#include <optional>
#include <string>

#include "WindowPictureLayout.h"
#include "WindowPlacement.h"

namespace glimmer::xwindow {

// Puts the handler that notes errors about the watched window in place before SDL's video starts:
// SDL keeps the handler it finds and hands errors on to it, and puts it back when it shuts down,
// so errors read while SDL closes its connections still reach it.
void noteErrorsBeforeSdl();

// True when SDL shows the window through X.
bool runsOnX(SDL_Window* window);

// The X display has one screen only (its monitors then share one set of coordinates); true off X.
bool singleScreen(SDL_Window* window);

// Whether the window lies on the X screen that DISPLAY names (":0.1" is screen 1); true off X.
bool onNamedScreen(SDL_Window* window);

// The pointer's position on the window's screen, in that screen's coordinates.
std::optional<SDL_Point> pointerPosition(SDL_Window* window);

// Whether a window manager runs on the window's screen; false off X.
bool windowManagerRuns(SDL_Window* window);

// Asks the window manager, before the window is mapped, how large a frame it will put around it,
// and waits a moment for the answer: no frame without a manager, nullopt when the manager does not
// say or off X.
std::optional<FrameExtents> frameExtents(SDL_Window* window);

// From now on an error about this window marks it destroyed instead of ending the process, and its
// DestroyNotify reaches the program as an SDL_SYSWMEVENT. Returns false off X.
bool watchForDestruction(SDL_Window* window);
// The event says that the watched window was destroyed, or an error about it has come in.
bool destroyed(const SDL_Event& event);
bool destroyedNoted();
// Destroys the SDL window and waits for X's answer while errors about a watched window are still
// only noted: SDL shuts X down with Xlib's own handler back in place.
void destroyWindow(SDL_Window* window);
// Puts back the error handlers found before; nothing is watched any more.
void stopWatching();

// SDL makes every window on the X screen of its first monitor. A window for another screen (DISPLAY
// ":0.1") is made here, on SDL's connection (found through `onSdlsConnection`), with the title and
// the close request of a window of SDL's own, and wrapped; nullptr when X refuses.
SDL_Window* createOnNamedScreen(SDL_Window* onSdlsConnection, const char* title, WindowSize size);

// The whole of the named X screen.
std::optional<SDL_Rect> namedScreenArea(SDL_Window* window);

// Wraps the X window `id` (0: the root window of the named screen) in an SDL window and asks X for
// its resizes and exposures; nullptr, with the reason in whyNot, when there is no such window.
SDL_Window* adoptWindow(unsigned long id, std::string& whyNot);

}  // namespace glimmer::xwindow
