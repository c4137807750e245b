#pragma once
// What a recording shows after the frames taken so far, and what the next picture changes of it:
// the one place a recording finds changes, whatever format then encodes them.
//
// A recording is 640 x 480, the 4:3 shape the picture was made for: frame row y shows the nearest
// raster row, floor((y + 0.5) * 350 / 480), with no blending; columns are the raster's own.
//
// A viewer sees colours, not indices, so everything here compares colours: a pixel whose
// attribute changed but whose colour did not is unchanged, and a palette change touches only the
// pixels whose colour it changes. changesFor() finds, through the SeenRaster of what the
// recording shows, the rectangle of changed pixels, the colours shown there and which of them
// stand unchanged; an encoder (GifFrameEncoder) turns that into its format's frame.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/picture/SeenRaster.h"
#include "screen/Screen.h"
#include "screen/ShownShape.h"

namespace glimmer {

inline constexpr int kFrameWidthPx = kScreenWidthPx;
inline constexpr int kFrameHeightPx = kShownHeightPx;

// The raster row that frame row frameRow (0..479) shows: floor((frameRow + 0.5) * 350 / 480).
constexpr int rasterRowOfFrameRow(int frameRow) {
    return nearestSourcePixel(frameRow, kScreenHeightPx, kFrameHeightPx);
}

// A colour as a recording compares it: 0xRRGGBB.
using PackedColour = std::uint32_t;

PackedColour packed(const Rgb& rgb);
Rgb unpacked(PackedColour colour);

// The colours a frame shows in its rectangle of recording pixels, row by row, and which of its
// pixels show the colour already shown there (1) or a new one (0).
struct ColourFrame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<PackedColour> colours;
    std::vector<std::uint8_t> unchanged;
};

class FrameChanges {
public:
    // The change that shows the screen's raster through `palette` over what the recording shows
    // now: the whole picture the first time, nullopt when every pixel already shows its colour.
    // The recording then shows the screen.
    std::optional<ColourFrame> changesFor(const Screen& screen, const PaletteRgb& palette);

private:
    SeenRaster m_seen;
    PaletteRgb m_seenColours{};  // the palette the seen attributes show through
    bool m_started = false;
};

}  // namespace glimmer
