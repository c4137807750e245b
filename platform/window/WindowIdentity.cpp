/*
 * Gives the window its title and icon by one of two routes. x11WindowOf decides: when it finds an
 * X11 window, the properties are written through Xlib on SDL's own connection, otherwise SDL's
 * calls are used. Both icon routes turn palette entries into the same opaque ARGB values.
 */
#include "WindowIdentity.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "icon/IconPicture.h"

// Last: Xlib's macros (None, Status, Bool ...) must not reach any other header.
#include <SDL_syswm.h>

namespace glimmer {

namespace {

// The window manager picks the size nearest its need from these; SDL takes the largest alone.
constexpr std::array<int, 4> kWindowIconSidesPx{16, 32, 48, 64};
constexpr int kSdlIconSidePx = 64;

struct X11Window {
    ::Display* display = nullptr;
    ::Window window = 0;
};

// Fills x11 only when it returns true; after false the caller must not use it.
bool x11WindowOf(SDL_Window* window, X11Window& x11) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    x11 = X11Window{info.info.x11.display, info.info.x11.window};
    return true;
}

// Alpha is always full: red 0xFF, green 0x80 and blue 0 give 0xFFFF8000.
std::uint32_t argbOf(Rgb colour) {
    return 0xFF000000U | (std::uint32_t{colour.red} << 16U) | (std::uint32_t{colour.green} << 8U) |
           std::uint32_t{colour.blue};
}

}  // namespace

void setWindowTitle(SDL_Window* window, const char* utf8Title) {
    X11Window x11;
    if (!x11WindowOf(window, x11)) {
        SDL_SetWindowTitle(window, utf8Title);
        return;
    }
    const Atom utf8String = XInternAtom(x11.display, "UTF8_STRING", False);
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8Title);
    // Counts bytes, not characters, and leaves out the closing zero, as format 8 expects.
    const auto length = static_cast<int>(std::strlen(utf8Title));
    for (const char* property : {"_NET_WM_NAME", "_NET_WM_ICON_NAME", "WM_NAME", "WM_ICON_NAME"}) {
        XChangeProperty(x11.display, x11.window, XInternAtom(x11.display, property, False), utf8String, 8,
                        PropModeReplace, bytes, length);
    }
    // Xlib buffers requests; the flush sends them now instead of with some later call.
    XFlush(x11.display);
}

void setWindowIcon(SDL_Window* window) {
    X11Window x11;
    if (x11WindowOf(window, x11)) {
        // _NET_WM_ICON: width, height, then ARGB pixels, for each size; format 32 is carried in longs.
        std::vector<long> data;
        for (const int side : kWindowIconSidesPx) {
            const IconPicture icon = iconPicture(side);
            data.push_back(side);
            data.push_back(side);
            for (const Attribute attribute : icon.attributes) {
                data.push_back(static_cast<long>(argbOf(displayRgb(icon.palette[attribute]))));
            }
        }
        // The count is in elements, not bytes. With side × side pixels for each size, the four
        // sizes give 258 + 1026 + 2306 + 4098 = 7688.
        XChangeProperty(x11.display, x11.window, XInternAtom(x11.display, "_NET_WM_ICON", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size()));
        XFlush(x11.display);
        return;
    }
    const IconPicture icon = iconPicture(kSdlIconSidePx);
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, kSdlIconSidePx, kSdlIconSidePx, 32, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) {
        return;  // a window without an icon still shows the picture
    }
    for (int y = 0; y < kSdlIconSidePx; ++y) {
        // The pitch is in bytes and may exceed the 256 that 64 pixels take, so the row is found by
        // byte address before the cast.
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                     static_cast<std::ptrdiff_t>(y) * surface->pitch);
        for (int x = 0; x < kSdlIconSidePx; ++x) {
            // Attributes lie row by row: x = 5 in row y = 2 is entry 2 × 64 + 5 = 133.
            row[x] =
                argbOf(displayRgb(icon.palette[icon.attributes[static_cast<std::size_t>(y) * kSdlIconSidePx +
                                                               static_cast<std::size_t>(x)]]));
        }
    }
    SDL_SetWindowIcon(window, surface);
    // SDL keeps its own copy of the icon, so the surface is still ours to free.
    SDL_FreeSurface(surface);
}

}  // namespace glimmer
