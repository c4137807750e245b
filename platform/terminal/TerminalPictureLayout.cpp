/*
 * Works out where a 4:3 picture sits on a terminal and which raster pixel each of its samples
 * reads. pixelLayout and symbolLayout fit the shape into the room above the last row, derive the
 * covered cells and centre them; both return an empty layout when nothing fits. The finished
 * layout then feeds samplesOf, which turns cells into sample ranges, and PictureSampler, which
 * tabulates the source pixels once so that a lookup is plain indexing.
 */
#include "platform/terminal/TerminalPictureLayout.h"

#include <algorithm>

#include "screen/Screen.h"
#include "screen/ShownShape.h"

namespace glimmer {

namespace {

constexpr int kShapeWide = 4;
constexpr int kShapeHigh = 3;

// Rounds up, so a cell covered in part counts: 378 samples at 16 per cell take 24 cells.
int cellsFor(int samples, int samplesPerCell) {
    return (samples + samplesPerCell - 1) / samplesPerCell;
}

// Centres the covered cells in the terminal, above the free last row.
void centre(PictureLayout& layout, const TerminalSize& terminal) {
    // An odd spare column stays on the right, an odd spare row below.
    layout.column = (terminal.columns - layout.columns) / 2;
    layout.row = (terminal.rows - 1 - layout.rows) / 2;
}

// The raster coordinate nearest to the centre of each of `samples` samples spread over `extent`.
std::vector<int> nearestOf(int samples, int extent) {
    // A negative count would become a huge size in the unsigned conversion.
    std::vector<int> nearest(static_cast<unsigned>(std::max(samples, 0)));
    for (int s = 0; s < samples; ++s) {
        nearest[static_cast<unsigned>(s)] = nearestSourcePixel(s, extent, samples);
    }
    return nearest;
}

}  // namespace

PictureLayout pixelLayout(const TerminalSize& terminal, int bandRows) {
    const int spareBottomPx = bandRows - 1;
    PictureLayout layout;
    if (terminal.cellWidthPx <= 0 || terminal.cellHeightPx <= 0 || terminal.columns <= 0 ||
        terminal.rows <= 1) {
        return layout;
    }
    int roomWide = terminal.columns * terminal.cellWidthPx;
    int roomHigh = (terminal.rows - 1) * terminal.cellHeightPx - spareBottomPx;
    if (terminal.mostImageWidthPx > 0 && terminal.mostImageHeightPx > 0) {
        roomWide = std::min(roomWide, terminal.mostImageWidthPx);
        // The image limit gives up the spare rows too, since a last band may be filled up beyond
        // the picture.
        roomHigh = std::min(roomHigh, terminal.mostImageHeightPx - spareBottomPx);
    }
    int scale = std::min(roomWide / kShapeWide, roomHigh / kShapeHigh);
    // Looks for the largest scale whose height is whole bands. With 80 x 25 cells of 8 x 16 and
    // bands of 6, the room is 640 x 379, the scale 126 and the picture 504 x 378.
    while (scale > 0 && kShapeHigh * scale % bandRows != 0) {
        --scale;
    }
    if (scale <= 0) {
        return layout;
    }
    layout.widthPx = kShapeWide * scale;
    layout.heightPx = kShapeHigh * scale;
    layout.cellWidthPx = terminal.cellWidthPx;
    layout.cellHeightPx = terminal.cellHeightPx;
    layout.columns = cellsFor(layout.widthPx, layout.cellWidthPx);
    layout.rows = cellsFor(layout.heightPx, layout.cellHeightPx);
    centre(layout, terminal);
    return layout;
}

PictureLayout symbolLayout(const TerminalSize& terminal, int samplesPerCell) {
    PictureLayout layout;
    const bool measured = terminal.cellWidthPx > 0 && terminal.cellHeightPx > 0;
    const int cellWide = measured ? terminal.cellWidthPx : 1;
    const int cellHigh = measured ? terminal.cellHeightPx : 2;
    const int usableRows = terminal.rows - 1;
    if (terminal.columns <= 0 || usableRows <= 0 || samplesPerCell <= 0) {
        return layout;
    }
    // columns * cellWide : rows * cellHigh = 4 : 3, rounded to whole cells.
    const int rows = std::min(usableRows, terminal.columns * kShapeHigh * cellWide / (kShapeWide * cellHigh));
    if (rows <= 0) {
        return layout;
    }
    // Half the divisor is added to round to the nearest column. An unmeasured 80 x 25 terminal
    // gets 24 rows and (384 + 3) / 6 = 64 columns.
    const int columns =
        (2 * rows * kShapeWide * cellHigh + kShapeHigh * cellWide) / (2 * kShapeHigh * cellWide);
    layout.columns = std::clamp(columns, 1, terminal.columns);
    layout.rows = rows;
    // In this layout a cell's size counts samples, not terminal pixels.
    layout.cellWidthPx = samplesPerCell;
    layout.cellHeightPx = samplesPerCell;
    layout.widthPx = layout.columns * samplesPerCell;
    layout.heightPx = layout.rows * samplesPerCell;
    centre(layout, terminal);
    return layout;
}

SampleRect samplesOf(const PictureLayout& layout, const CellRect& cells) {
    return SampleRect{
        std::min(cells.column * layout.cellWidthPx, layout.widthPx),
        std::min(cells.row * layout.cellHeightPx, layout.heightPx),
        std::min((cells.column + cells.columns) * layout.cellWidthPx, layout.widthPx),
        std::min((cells.row + cells.rows) * layout.cellHeightPx, layout.heightPx),
    };
}

PictureSampler::PictureSampler(const PictureLayout& layout)
    : m_rasterX(nearestOf(layout.widthPx, kScreenWidthPx)),
      m_rasterY(nearestOf(layout.heightPx, kScreenHeightPx)) {}

}  // namespace glimmer
