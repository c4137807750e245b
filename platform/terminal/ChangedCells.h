#pragma once
// Which cells of the picture must be painted again.
//
// The picture feed tells of the row spans that really differ from what the viewer has seen; of
// those, only the cells whose samples show a changed pixel wait for painting (a twinkle's span
// runs from one light to another across the tree). A refresh takes them as a few rectangles,
// cells close together sharing one. What waits keeps waiting until it is taken, so a refresh put
// off (the terminal has not caught up) loses nothing: the next one paints the union.

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/picture/PictureFeed.h"
#include "platform/terminal/TerminalPictureLayout.h"
#include "screen/Screen.h"

namespace glimmer {

class ChangedCells final : public ChangedSpans {
public:
    // Starts over for a layout; nothing waits.
    void reset(const PictureLayout& layout, const PictureSampler& sampler);
    // The whole picture was painted: nothing waits.
    void clear();
    // Notes the cells under the pixels of the span that differ.
    void changed(const DirtyRect& span, const Attribute* before, const Attribute* now) override;

    [[nodiscard]] bool any() const { return m_waiting > 0; }
    // The waiting cells as rectangles, cells at most `gap` cells apart in the same one; nothing
    // waits afterwards.
    std::vector<CellRect> takeRects(int gap);

private:
    using CellSpan = std::pair<int, int>;  // first and last cell, first > last when none
    void mark(const CellSpan& columns, const CellSpan& rows);

    int m_columns = 0;
    int m_rows = 0;
    std::vector<std::uint8_t> m_cells;
    int m_waiting = 0;
    std::vector<CellSpan> m_cellsOfRasterX;
    std::vector<CellSpan> m_cellsOfRasterY;
};

}  // namespace glimmer
