#pragma once
// The two ways the window puts the picture on the glass.
//
// SurfacePresenter scales by nearest neighbour straight into the window's own surface (shared
// memory with the X server) and pushes only the rectangles that changed. Without a graphics
// processor this is by far the cheapest: no OpenGL in software, no full-window copies.
//
// RendererPresenter uploads the changed rows into a 640 x 350 streaming texture and lets an SDL
// renderer scale it; with a graphics processor it first scales by a whole multiple without
// smoothing and then smoothly to the window, which stays sharp at any size. Each present draws the
// whole window, which costs the processor nothing there. With SDL's software renderer it is the
// fallback for surfaces of an unusual pixel format, and scales by nearest neighbour.
//
// Both convert through the PictureConverter and lay the picture out with letterbox().

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "WindowPictureLayout.h"
#include "platform/picture/PictureConverter.h"
#include "screen/Screen.h"

namespace glimmer {

class Presenter {
public:
    Presenter() = default;
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;
    virtual ~Presenter() = default;

    // Packs a colour the way this presenter's pixels hold it.
    [[nodiscard]] virtual std::uint32_t pack(Rgb colour) const = 0;
    // Takes the window's current size; the next draw must cover the whole picture.
    virtual void relayout() = 0;
    // Converts the raster's rectangles `areas` and shows them, in one present.
    virtual void draw(const Screen& screen, const PictureConverter& converter,
                      const std::vector<DirtyRect>& areas) = 0;
    // Shows the picture again as last drawn, converting nothing (the window was exposed).
    virtual void refresh() = 0;
    // Where the picture lies in the window.
    [[nodiscard]] virtual PixelRect pictureRect() const = 0;
    // "surface", "software renderer" or the accelerated renderer's name, for reports.
    [[nodiscard]] virtual std::string describe() const = 0;
};

// nullptr when the window has no 32-bit surface.
std::unique_ptr<Presenter> makeSurfacePresenter(SDL_Window* window);

enum class Acceleration : std::uint8_t {
    GraphicsProcessor,  // an accelerated renderer that really runs on one: sharp, smooth scaling
    AnyAccelerated,     // OpenGL even in software, where the window has no surface of its own
    Software,           // SDL's software renderer on the window surface
};

// nullptr when no such renderer can be made.
std::unique_ptr<Presenter> makeRendererPresenter(SDL_Window* window, Acceleration acceleration);

// A render node of a graphics driver is present, so an accelerated renderer is worth trying.
bool graphicsProcessorLikely();

// True for OpenGL renderer names of the software rasterisers.
bool isSoftwareRasteriser(std::string_view glRendererName);

}  // namespace glimmer
