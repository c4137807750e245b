#pragma once
// The picture as sixel images: the whole picture once, then for each refresh one sub-image per
// group of changed cells, each at its cell. Colour registers 0..15 hold the palette's display
// colours as they are, so every sample is exact; nothing is dithered. The images select a
// transparent background, so the rows of the last band beyond an image's height leave the glass
// below it alone.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/terminal/PicturePainter.h"

namespace glimmer {

// One sixel image of the samples in `rect`, painted from the cursor's cell.
void appendSixelImage(std::string& out, const PictureFrame& frame, const SampleRect& rect);

class SixelPainter final : public PicturePainter {
public:
    [[nodiscard]] PictureLayout layoutFor(const TerminalSize& terminal) const override;
    void paintWhole(std::string& out, const PictureFrame& frame) override;
    void paintCells(std::string& out, const PictureFrame& frame, const std::vector<CellRect>& rects) override;
    [[nodiscard]] int cellGap() const override;
};

}  // namespace glimmer
