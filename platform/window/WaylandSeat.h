#pragma once
// What the Wayland compositor that WAYLAND_DISPLAY names answers, asked on a connection of our
// own before SDL starts there: SDL's Wayland start-up takes a seat (the keyboard and pointer of a
// user) for granted and crashes without it, as on headless kiosk compositors, so such a
// compositor, or none at all, is passed over for another display. And whether the compositor
// behind a window has gone since.

#include <SDL.h>

#include <cstdint>

namespace glimmer {

enum class WaylandAnswer : std::uint8_t {
    NoCompositor,  // nothing answers at WAYLAND_DISPLAY
    NoSeat,        // a compositor answers, without a seat
    Seat,
};

WaylandAnswer askWaylandCompositor();

// The connection to the compositor behind the window has broken (the compositor ended); false off
// Wayland. SDL then only says "quit", as for a window closed by its user.
bool waylandCompositorGone(SDL_Window* window);

}  // namespace glimmer
