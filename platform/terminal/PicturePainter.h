#pragma once
// The three ways of painting the picture on a terminal, behind one interface: kitty graphics,
// sixel images, and coloured symbols through libchafa.
//
// The display decides what to paint and when; a painter only turns "the whole picture" or "these
// cells of it" into bytes, appended to the one buffer that a refresh writes at once. A painter
// keeps whatever it needs to know of the glass (an image on the terminal, the symbols shown).

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/TerminalPictureLayout.h"
#include "screen/Screen.h"

namespace glimmer {

// The picture as a painter reads it: the raster through the sampler, in the palette's colours.
struct PictureFrame {
    const Screen& screen;
    const PictureLayout& layout;
    const PictureSampler& sampler;
    PaletteRgb colours;

    [[nodiscard]] Attribute attributeAt(int sampleX, int sampleY) const {
        return screen.pixel(sampler.rasterX(sampleX), sampler.rasterY(sampleY));
    }
};

class PicturePainter {
public:
    PicturePainter() = default;
    PicturePainter(const PicturePainter&) = delete;
    PicturePainter& operator=(const PicturePainter&) = delete;
    virtual ~PicturePainter() = default;

    // The room this painter's picture takes on a terminal of that size.
    [[nodiscard]] virtual PictureLayout layoutFor(const TerminalSize& terminal) const = 0;
    // The whole picture, on a screen just cleared; forgets what was on the glass before.
    virtual void paintWhole(std::string& out, const PictureFrame& frame) = 0;
    // Only the cells in `rects`; the rest of the glass stays as it is.
    virtual void paintCells(std::string& out, const PictureFrame& frame,
                            const std::vector<CellRect>& rects) = 0;
    // The terminal's colours are not what the painter last set: the next cell sets its own.
    virtual void forgetPen() {}
    // How far apart changed cells may be and still be painted as one rectangle.
    [[nodiscard]] virtual int cellGap() const = 0;
    // Bytes that take the picture off the terminal beyond clearing the screen (images the
    // terminal keeps); sent when the display hands the terminal back.
    [[nodiscard]] virtual std::string_view removalBytes() const { return {}; }
};

// Moves the cursor to a cell counted from 0.
void appendCursorTo(std::string& out, int row, int column);
void appendNumber(std::string& out, long value);

}  // namespace glimmer
