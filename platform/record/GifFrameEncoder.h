#pragma once
// A recording's changes (FrameChanges) as GIF frames: the global colour table, the colour indices
// of each frame and the way it writes the pixels that stand unchanged.
//
// The global table puts first the colours that the first changes draw most, then the rest of the
// first picture's: a frame whose colours all have low indices is compressed in narrower codes.
// gifFrameOf() gives each changed pixel the index of its colour in that table (or in a table of
// the frame's own when the colours are not all in it). The pixels that stand unchanged may be
// written in a few ways (as themselves, as the transparent index, as whichever of the two
// continues the run before, or transparent only in stretches of a few); it takes the way whose
// compressed data is shortest, counted by compressedBits(), a model of giflib's LZW compression
// far cheaper than compressing.

#include <cstddef>
#include <vector>

#include "platform/record/AnimatedGif.h"
#include "platform/record/FrameChanges.h"

namespace glimmer {

inline constexpr int kGifWidthPx = kFrameWidthPx;
inline constexpr int kGifHeightPx = kFrameHeightPx;

// The GIF's global table for its first frames (the first of them whole) and the palette, whose
// other colours come last so that later frames find them too.
ColourTable globalColoursFor(const std::vector<const ColourFrame*>& frames, const ColourTable& palette);

// The smallest GIF frame, with a delay of 0, for a change in a GIF of that global table.
GifFrame gifFrameOf(const ColourFrame& change, const ColourTable& global);

// A frame that changes nothing, to carry a stand on beyond one frame's longest delay.
GifFrame unchangedGifFrame(const ColourTable& global, int delayCs);

// The bits of the LZW data that AnimatedGif writes for the frame's pixels, from the first clear
// code to the end code, before they are packed in bytes and sub-blocks.
std::size_t compressedBits(const GifFrame& frame);

}  // namespace glimmer
