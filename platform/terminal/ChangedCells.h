#pragma once
// Which cells of the picture must be painted again.
//
// The screen hands over one rectangle per refresh, which for a twinkle spans the whole tree while
// only the star and a few lights really changed. So the rectangle is held against what the viewer
// has seen (SeenRaster), and only the cells whose samples show a changed pixel wait for painting. A
// refresh takes them as a few rectangles, cells close together sharing one. What waits keeps
// waiting until it is taken, so a refresh put off (the terminal has not caught up) loses nothing:
// the next one paints the union.

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/picture/SeenRaster.h"
#include "platform/terminal/TerminalPictureLayout.h"
#include "screen/Screen.h"

namespace glimmer {

class ChangedCells {
public:
    // Starts over for a layout; nothing waits and nothing has been seen.
    void reset(const PictureLayout& layout, const PictureSampler& sampler);
    // The whole raster is on the glass as it is now; nothing waits.
    void seen(const Screen& screen);
    // Notes the cells under the pixels of `dirty` that differ from the raster last seen.
    void note(const Screen& screen, const DirtyRect& dirty);

    [[nodiscard]] bool any() const { return m_waiting > 0; }
    // The waiting cells as rectangles, cells at most `gap` cells apart in the same one; nothing
    // waits afterwards.
    std::vector<CellRect> takeRects(int gap);

private:
    using CellSpan = std::pair<int, int>;  // first and last cell, first > last when none
    void mark(const CellSpan& columns, const CellSpan& rows);

    int m_columns = 0;
    int m_rows = 0;
    SeenRaster m_seen;
    std::vector<std::uint8_t> m_cells;
    int m_waiting = 0;
    std::vector<CellSpan> m_cellsOfRasterX;
    std::vector<CellSpan> m_cellsOfRasterY;
};

}  // namespace glimmer
