#pragma once
// What an animated GIF shows after the frames written so far, and the smallest frame that turns
// it into the next picture.
//
// The GIF is 640 x 480, the 4:3 shape the picture was made for: GIF row y shows the nearest raster
// row, floor((y + 0.5) * 350 / 480), with no blending; columns are the raster's own.
//
// A viewer sees colours, not indices, so everything here compares colours: a pixel whose
// attribute changed but whose colour did not is unchanged, and a palette change touches only the
// pixels whose colour it changes. changesFor() finds, through the SeenRaster of what the GIF
// shows, the rectangle of changed pixels and the colours the frame must show there; gifFrameOf()
// turns that into colour indices of the table it is given (or of a table of the frame's own when
// the colours are not all in it) and, of a few ways to write the unchanged pixels (as themselves,
// as the transparent index, as whichever of the two continues the run before, or transparent only
// in longer stretches), takes the one whose compressed data is shortest.
//
// The global table puts first the colours that the first changes draw most, then the rest of the
// first picture's: a frame whose colours all have low indices is compressed in narrower codes.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/picture/SeenRaster.h"
#include "platform/record/AnimatedGif.h"
#include "screen/Screen.h"
#include "screen/ShownShape.h"

namespace glimmer {

inline constexpr int kGifWidthPx = kScreenWidthPx;
inline constexpr int kGifHeightPx = kShownHeightPx;

// The raster row that GIF row gifRow (0..479) shows: floor((gifRow + 0.5) * 350 / 480).
constexpr int rasterRowOfGifRow(int gifRow) {
    return nearestSourcePixel(gifRow, kScreenHeightPx, kGifHeightPx);
}

// The colours a frame shows in its rectangle of GIF pixels, packed 0xRRGGBB, and which of its
// pixels show the colour already shown there.
struct ColourFrame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> colours;
    std::vector<bool> unchanged;
};

class AnimatedGifCanvas {
public:
    // The change that shows the screen's raster through `palette` over what the GIF shows now:
    // the whole picture the first time, nullopt when every pixel already shows its colour. The
    // canvas then shows the screen.
    std::optional<ColourFrame> changesFor(const Screen& screen, const ColourTable& palette);

private:
    SeenRaster m_seen;
    ColourTable m_seenColours{};  // the palette the seen attributes show through
    bool m_started = false;
};

// The GIF's global table for its first frames (the first of them whole) and the palette, whose
// other colours come last so that later frames find them too.
ColourTable globalColoursFor(const std::vector<const ColourFrame*>& frames, const ColourTable& palette);

// The smallest GIF frame, with a delay of 0, for a change in a GIF of that global table.
GifFrame gifFrameOf(const ColourFrame& change, const ColourTable& global);

// A frame that changes nothing, to carry a stand on beyond one frame's longest delay.
GifFrame unchangedGifFrame(const ColourTable& global, int delayCs);

}  // namespace glimmer
