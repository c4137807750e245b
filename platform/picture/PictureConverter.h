#pragma once
// Attributes to the 32-bit pixels a window or a page shows. The sixteen palette entries are packed
// once per palette version into a table, so converting a row is one table look-up per pixel. The
// text of a run-time error report lies over the picture in its own 80 x 25 cells, white on black,
// drawn with the screen's own glyphs; the raster underneath stays as it is.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "screen/Screen.h"

namespace glimmer {

// Packs a colour into the pixel format of the window's surface or texture.
using PackRgb = std::function<std::uint32_t(Rgb)>;

class ReportOverlay {
public:
    // Writes as a console does, from the top left cell: carriage return to column 1, line feed to
    // the next row (scrolling the text up below row 25), long lines wrap.
    void write(std::string_view text);
    [[nodiscard]] bool empty() const { return m_empty; }
    // The character in a cell, rows 0..24 and columns 0..79; -1 where the picture shows.
    [[nodiscard]] int cell(int row, int column) const { return m_cells[cellIndex(row, column)]; }

private:
    static std::size_t cellIndex(int row, int column) {
        return static_cast<std::size_t>(row) * kTextColumns + static_cast<std::size_t>(column);
    }
    void put(std::uint8_t code);
    void nextRow();

    using Cells = std::array<std::int16_t, std::size_t{kTextColumns} * kTextRows>;
    static Cells blank();

    Cells m_cells = blank();
    int m_row = 0;
    int m_column = 0;
    bool m_empty = true;
};

class PictureConverter {
public:
    // Packs the palette's colours, the report's white and black and the border colour.
    void setColours(const Palette& palette, PaletteColour border, const PackRgb& pack);
    [[nodiscard]] std::uint32_t borderPixel() const { return m_border; }

    ReportOverlay& overlay() { return m_overlay; }

    // Raster row y, columns x0..x1 inclusive, into out[0 .. x1 - x0].
    void convertSpan(const Screen& screen, int y, int x0, int x1, std::uint32_t* out) const;

private:
    void overlayCells(int y, int x0, int x1, std::uint32_t* out) const;

    std::array<std::uint32_t, kAttributeCount> m_attributes{};
    std::uint32_t m_reportInk = 0;
    std::uint32_t m_reportPaper = 0;
    std::uint32_t m_border = 0;
    ReportOverlay m_overlay;
};

}  // namespace glimmer
