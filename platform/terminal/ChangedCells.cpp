/*
 * Turns changed raster pixels into the terminal cells to repaint. A reset builds, for each raster
 * column and row, the span of cells that show it; changed() looks pixels up in those tables and
 * flags their cells, and takeRects() gathers the flags into rectangles and clears them. The tables
 * hold for one layout and sampler, so a reset must come before any change is noted and again when
 * either differs.
 */
#include "platform/terminal/ChangedCells.h"

#include <algorithm>

namespace glimmer {

namespace {

constexpr std::pair<int, int> kNoCells{0, -1};

// For each raster coordinate 0..extent-1, the cells whose samples show it.
std::vector<std::pair<int, int>> cellsShowing(int extent, int samples, int samplesPerCell,
                                              int (PictureSampler::*raster)(int) const,
                                              const PictureSampler& sampler) {
    // A coordinate that no sample shows keeps the empty span, so mark() loops over nothing for it.
    std::vector<std::pair<int, int>> cells(static_cast<unsigned>(extent), kNoCells);
    for (int s = 0; s < samples; ++s) {
        auto& span = cells[static_cast<unsigned>((sampler.*raster)(s))];
        const int cell = s / samplesPerCell;
        if (span.first > span.second) {
            span = {cell, cell};
        } else {
            // Samples rise, so the cell never falls and the last one seen ends the span: with 10
            // samples a cell, samples 8 to 12 on one coordinate give {0, 1}.
            span.second = cell;
        }
    }
    return cells;
}

// Both axes must be within the gap, so diagonal neighbours touch too. With gap 1, single cells in
// columns 0 and 2 touch (2 <= 0 + 1 + 1).
bool touches(const CellRect& a, const CellRect& b, int gap) {
    return a.column <= b.column + b.columns + gap && b.column <= a.column + a.columns + gap &&
           a.row <= b.row + b.rows + gap && b.row <= a.row + a.rows + gap;
}

CellRect unite(const CellRect& a, const CellRect& b) {
    const int column = std::min(a.column, b.column);
    const int row = std::min(a.row, b.row);
    return CellRect{column, row, std::max(a.column + a.columns, b.column + b.columns) - column,
                    std::max(a.row + a.rows, b.row + b.rows) - row};
}

// Folds every rectangle into any other it touches until none touch.
void mergeTouching(std::vector<CellRect>& rects, int gap) {
    // A union may reach rectangles already passed over, so each merge starts the search again; it
    // ends because every merge removes one.
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < rects.size() && !merged; ++i) {
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                if (touches(rects[i], rects[j], gap)) {
                    rects[i] = unite(rects[i], rects[j]);
                    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                    break;
                }
            }
        }
    }
}

}  // namespace

void ChangedCells::reset(const PictureLayout& layout, const PictureSampler& sampler) {
    m_columns = layout.columns;
    m_rows = layout.rows;
    m_cells.assign(static_cast<unsigned>(m_columns * m_rows), 0);
    m_waiting = 0;
    // At least 1, since cellsShowing() divides by the cell size.
    m_cellsOfRasterX = cellsShowing(kScreenWidthPx, layout.widthPx, std::max(layout.cellWidthPx, 1),
                                    &PictureSampler::rasterX, sampler);
    m_cellsOfRasterY = cellsShowing(kScreenHeightPx, layout.heightPx, std::max(layout.cellHeightPx, 1),
                                    &PictureSampler::rasterY, sampler);
}

void ChangedCells::clear() {
    std::fill(m_cells.begin(), m_cells.end(), std::uint8_t{0});
    m_waiting = 0;
}

void ChangedCells::changed(const DirtyRect& span, const Attribute* before, const Attribute* now) {
    const CellSpan& rows = m_cellsOfRasterY[static_cast<unsigned>(span.top)];
    for (int x = span.left; x <= span.right; ++x) {
        if (now[x] != before[x]) {
            mark(m_cellsOfRasterX[static_cast<unsigned>(x)], rows);
        }
    }
}

void ChangedCells::mark(const CellSpan& columns, const CellSpan& rows) {
    for (int row = rows.first; row <= rows.second; ++row) {
        for (int column = columns.first; column <= columns.second; ++column) {
            std::uint8_t& cell = m_cells[static_cast<unsigned>(row * m_columns + column)];
            // Counts a cell only when its flag goes up, so m_waiting stays the number of flagged
            // cells however often one is marked.
            m_waiting += cell == 0 ? 1 : 0;
            cell = 1;
        }
    }
}

std::vector<CellRect> ChangedCells::takeRects(int gap) {
    std::vector<CellRect> rects;
    for (int row = 0; row < m_rows && m_waiting > 0; ++row) {
        const std::uint8_t* cells = &m_cells[static_cast<unsigned>(row * m_columns)];
        for (int column = 0; column < m_columns; ++column) {
            if (cells[column] == 0) {
                continue;
            }
            int last = column;
            // The reach moves on with each flagged cell found: with gap 1, columns 0, 2 and 4
            // become one run of five.
            for (int next = column + 1; next < m_columns && next <= last + gap + 1; ++next) {
                last = cells[next] != 0 ? next : last;
            }
            rects.push_back(CellRect{column, row, last - column + 1, 1});
            column = last;
        }
        mergeTouching(rects, gap);
    }
    std::fill(m_cells.begin(), m_cells.end(), std::uint8_t{0});
    m_waiting = 0;
    return rects;
}

}  // namespace glimmer
