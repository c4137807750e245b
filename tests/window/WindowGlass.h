#pragma once
// What a window on SDL's dummy driver shows: its surface lives in memory, so a test reads back
// the pixel that shows each raster pixel and compares it with the raster through the palette.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/window/WindowDisplay.h"
#include "platform/window/WindowPictureLayout.h"
#include "screen/Screen.h"

namespace glimmer::test {

// The bytes of the window surface's pixel (x, y); the surfaces here hold 4 bytes a pixel.
inline std::uint8_t* surfacePixel(SDL_Surface* surface, int x, int y) {
    const auto offset = static_cast<std::ptrdiff_t>(y) * surface->pitch + static_cast<std::ptrdiff_t>(x) * 4;
    return static_cast<std::uint8_t*>(surface->pixels) + offset;
}

inline Rgb windowPixel(SDL_Window* window, int x, int y) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, surfacePixel(surface, x, y), sizeof pixel);
    Rgb colour{0, 0, 0};
    SDL_GetRGB(pixel, surface->format, &colour.red, &colour.green, &colour.blue);
    return colour;
}

inline void setWindowPixel(SDL_Window* window, int x, int y, Rgb colour) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    const std::uint32_t pixel = SDL_MapRGB(surface->format, colour.red, colour.green, colour.blue);
    std::memcpy(surfacePixel(surface, x, y), &pixel, sizeof pixel);
}

// Where raster pixel (x, y) shows: the window pixel in the middle of the block that shows it.
struct Shown {
    int x;
    int y;
};

inline Shown shownAt(const WindowDisplay& display, int x, int y) {
    const PixelRect rect = display.pictureRect();
    const AxisScale across(kScreenWidthPx, rect.widthPx);
    const AxisScale down(kScreenHeightPx, rect.heightPx);
    return Shown{rect.x + (across.firstTargetOf(x) + across.firstTargetOf(x + 1) - 1) / 2,
                 rect.y + (down.firstTargetOf(y) + down.firstTargetOf(y + 1) - 1) / 2};
}

// Compares every raster pixel with the window pixel showing it; reports the count of differences
// and the first of them.
inline testing::AssertionResult windowShowsRaster(const WindowDisplay& display, const Screen& screen,
                                                  int step = 1) {
    int differences = 0;
    std::string first;
    for (int y = step / 2; y < kScreenHeightPx; y += step) {
        for (int x = step / 2; x < kScreenWidthPx; x += step) {
            const Rgb expected = displayRgb(screen.palette()[screen.pixel(x, y)]);
            const Shown at = shownAt(display, x, y);
            const Rgb actual = windowPixel(display.window(), at.x, at.y);
            if (actual != expected && differences++ == 0) {
                first = "raster (" + std::to_string(x) + ", " + std::to_string(y) + ") at window (" +
                        std::to_string(at.x) + ", " + std::to_string(at.y) + ")";
            }
        }
    }
    if (differences == 0) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << differences << " pixels differ, the first at " << first;
}

}  // namespace glimmer::test
