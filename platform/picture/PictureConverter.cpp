/*
 * Turns rows of attributes into packed pixels through a table that setColours() fills, then paints
 * the cells of the text overlay over them. Table and report colours start as zero, so setColours()
 * has to run before the first convertSpan() and again after a palette change. Text written through
 * overlay() keeps its cursor from one write() to the next, and new text shows in whichever spans
 * are converted afterwards.
 */
#include "platform/picture/PictureConverter.h"

#include <algorithm>

#include "screen/Font.h"

namespace glimmer {

namespace {

constexpr PaletteColour kReportInk = 63;   // white
constexpr PaletteColour kReportPaper = 0;  // black
constexpr int kNoCharacter = -1;
constexpr std::uint8_t kLeftmostPixel = 0x80;

}  // namespace

ReportOverlay::Cells ReportOverlay::blank() {
    Cells cells{};
    cells.fill(kNoCharacter);
    return cells;
}

void ReportOverlay::write(std::string_view text) {
    for (const char byte : text) {
        switch (byte) {
            case '\r':
                m_column = 0;
                break;
            case '\n':
                nextRow();
                break;
            default:
                put(static_cast<std::uint8_t>(byte));
                break;
        }
    }
}

void ReportOverlay::put(std::uint8_t code) {
    // The wrap waits for the next character: a row filled to its end leaves the column at 80, so a
    // carriage return and line feed that follow give one new row, not two.
    if (m_column == kTextColumns) {
        m_column = 0;
        nextRow();
    }
    m_cells[cellIndex(m_row, m_column)] = code;
    ++m_column;
    m_empty = false;
}

void ReportOverlay::nextRow() {
    if (m_row + 1 < kTextRows) {
        ++m_row;
        return;
    }
    // On the last row the cursor stays and the text moves up. std::copy allows this overlap
    // because the destination begins before the source.
    std::copy(m_cells.begin() + kTextColumns, m_cells.end(), m_cells.begin());
    std::fill(m_cells.end() - kTextColumns, m_cells.end(), static_cast<std::int16_t>(kNoCharacter));
}

void PictureConverter::setColours(const Palette& palette, PaletteColour border, const PackRgb& pack) {
    const PaletteRgb colours = paletteRgb(palette);
    std::transform(colours.begin(), colours.end(), m_attributes.begin(), pack);
    m_reportInk = pack(displayRgb(kReportInk));
    m_reportPaper = pack(displayRgb(kReportPaper));
    m_border = pack(displayRgb(border));
}

void PictureConverter::convertSpan(const Screen& screen, int y, int x0, int x1, std::uint32_t* out) const {
    const Attribute* row = screen.row(y);
    for (int x = x0; x <= x1; ++x) {
        // The mask keeps the index within the sixteen entries whatever the upper bits hold.
        out[x - x0] = m_attributes[row[x] & 0x0FU];
    }
    if (!m_overlay.empty()) {
        overlayCells(y, x0, x1, out);
    }
}

void PictureConverter::overlayCells(int y, int x0, int x1, std::uint32_t* out) const {
    const int textRow = y / kCellHeightPx;
    const auto glyphRow = static_cast<std::size_t>(y % kCellHeightPx);
    for (int column = x0 / kCellWidthPx; column <= x1 / kCellWidthPx; ++column) {
        const int code = m_overlay.cell(textRow, column);
        if (code == kNoCharacter) {
            continue;
        }
        const std::uint8_t bits = glyph(static_cast<std::uint8_t>(code))[glyphRow];
        // x0 and x1 may fall inside a cell, so the first and last cells are cut to the span;
        // otherwise the loop would write outside `out`.
        const int left = std::max(x0, column * kCellWidthPx);
        const int right = std::min(x1, column * kCellWidthPx + kCellWidthPx - 1);
        for (int x = left; x <= right; ++x) {
            // The third pixel of a cell tests 0x80 >> 2 = 0x20.
            const auto mask = static_cast<std::uint8_t>(kLeftmostPixel >> (x - column * kCellWidthPx));
            out[x - x0] = (bits & mask) != 0 ? m_reportInk : m_reportPaper;
        }
    }
}

}  // namespace glimmer
