/*
 * Answers two questions about Wayland: whether a compositor offers a seat, asked over a short
 * connection that is closed again, and whether the connection SDL holds for a window has failed.
 */
#include "WaylandSeat.h"

#include <SDL_syswm.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstring>

namespace glimmer {

namespace {

void noteGlobal(void* data, wl_registry* /*registry*/, std::uint32_t /*name*/, const char* interface,
                std::uint32_t /*version*/) {
    if (std::strcmp(interface, wl_seat_interface.name) == 0) {
        *static_cast<bool*>(data) = true;
    }
}

void noteGlobalRemoved(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

constexpr wl_registry_listener kListener{noteGlobal, noteGlobalRemoved};

}  // namespace

WaylandAnswer askWaylandCompositor() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return WaylandAnswer::NoCompositor;
    }
    bool seat = false;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kListener, &seat);
    // Globals are announced only when events are dispatched. The round trip runs noteGlobal for
    // those already present; without it seat would still be false.
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return seat ? WaylandAnswer::Seat : WaylandAnswer::NoSeat;
}

bool waylandCompositorGone(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL reads this version before it fills in the rest, so it must be set first.
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_WAYLAND || info.info.wl.display == nullptr) {
        return false;
    }
    return wl_display_get_error(info.info.wl.display) != 0;
}

}  // namespace glimmer
