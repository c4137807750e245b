#pragma once
// Whether the Wayland compositor that WAYLAND_DISPLAY names offers a seat (the keyboard and pointer
// of a user). SDL's Wayland start-up takes one for granted and crashes without it, as on headless
// kiosk compositors; asking first lets the program choose another display instead.

namespace glimmer {

// True when the compositor answers and announces a wl_seat; false when it does not answer or has
// none.
bool waylandSeatOffered();

}  // namespace glimmer
