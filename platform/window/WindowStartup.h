#pragma once
// Starting SDL for a window: the video driver of the desktop session (never one that shows nothing),
// the hints that keep SDL out of the program's way, the window itself and the way its picture is
// put on the glass. WindowDisplay owns what these make.

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Presenter.h"
#include "WindowPlacement.h"

namespace glimmer {

// SDL's dummy driver shows nothing; only unit tests run with SDL_VIDEODRIVER=dummy may take it.
enum class DummyDriver : std::uint8_t { Refuse, AllowForTests };

enum class RenderPath : std::uint8_t {
    Cheapest,  // a graphics processor's renderer when there is one, else the window surface
    Surface,   // the window surface, or nothing
    Renderer,  // an SDL renderer, accelerated if possible, else software
};

struct WindowOptions {
    DummyDriver dummyDriver = DummyDriver::Refuse;
    RenderPath renderPath = RenderPath::Cheapest;
    WindowPlacement placement = WindowPlacement::Desktop;
    // For WindowPlacement::Saver: the X window to draw into, 0 for the screen's root window.
    unsigned long saverWindowId = 0;
    // The program's signal wake-up, which ends a wait in SDL; -1 for none.
    int wakeFd = -1;
};

// Starts SDL's video on the desktop session's driver (X alone for a screen saver's window), or
// returns false with the reason in whyNot and SDL shut down again.
bool startVideo(const WindowOptions& options, std::string& whyNot);
// Shuts SDL's video down and stops watching the X server.
void shutVideo();
// The program's window placed as asked, or the saver's window adopted; nullptr with the reason in
// whyNot.
SDL_Window* createWindow(const WindowOptions& options, std::string& whyNot);
// The presenter for the path asked, nullptr when none can be had.
std::unique_ptr<Presenter> choosePresenter(SDL_Window* window, RenderPath path);

}  // namespace glimmer
