/*
 * Works out, picture by picture, which colours a recording must newly show. The state kept between
 * calls is the attributes last seen and the palette they were shown through; the two together give
 * the colours now standing. The first call yields the full picture. Later calls narrow the
 * differences to one rectangle in raster rows, stretch it to frame rows, fill in its colours and
 * flags, and only then replace the kept state.
 */
#include "FrameChanges.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace glimmer {

namespace {

using PackedTable = std::array<PackedColour, kAttributeCount>;

PackedTable packedTable(const PaletteRgb& colours) {
    PackedTable table{};
    std::transform(colours.begin(), colours.end(), table.begin(), packed);
    return table;
}

// The first and last frame rows that show raster rows top..bottom.
std::pair<int, int> frameRowsOf(int top, int bottom) {
    // With 480 frame rows for 350 raster rows, every raster row is shown at least once, so both
    // searches stop inside the frame and first never passes last. Raster row 1 alone gives frame
    // rows 1 and 2.
    int first = 0;
    while (rasterRowOfFrameRow(first) < top) {
        ++first;
    }
    int last = kFrameHeightPx - 1;
    while (rasterRowOfFrameRow(last) > bottom) {
        --last;
    }
    return {first, last};
}

}  // namespace

PackedColour packed(const Rgb& rgb) {
    return static_cast<PackedColour>(rgb.red) << 16U | static_cast<PackedColour>(rgb.green) << 8U | rgb.blue;
}

Rgb unpacked(PackedColour colour) {
    return Rgb{static_cast<std::uint8_t>(colour >> 16U), static_cast<std::uint8_t>(colour >> 8U),
               static_cast<std::uint8_t>(colour)};
}

std::optional<ColourFrame> FrameChanges::changesFor(const Screen& screen, const PaletteRgb& palette) {
    const PackedTable colourOf = packedTable(palette);
    if (!m_started) {
        m_started = true;
        m_seen.seeWhole(screen);
        m_seenColours = palette;
        ColourFrame whole{0, 0, kFrameWidthPx, kFrameHeightPx, {}, {}};
        whole.colours.resize(static_cast<std::size_t>(kFrameWidthPx) * kFrameHeightPx);
        PackedColour* out = whole.colours.data();
        for (int frameRow = 0; frameRow < kFrameHeightPx; ++frameRow) {
            const Attribute* row = screen.row(rasterRowOfFrameRow(frameRow));
            out = std::transform(row, row + kScreenWidthPx, out,
                                 [&colourOf](Attribute attribute) { return colourOf[attribute]; });
        }
        // Nothing stands before the first frame, so every pixel is marked new.
        whole.unchanged.assign(whole.colours.size(), 0);
        return whole;
    }
    // Under the same palette only a pixel of another attribute can show another colour, and the
    // seen raster knows where those are; a new palette may recolour any pixel.
    const bool samePalette = palette == m_seenColours;
    const PackedTable seenColourOf = packedTable(m_seenColours);
    // One rectangle encloses all differences, so it can also hold pixels that stay as they were;
    // the flags filled in below tell them apart.
    DirtyRect changed;
    const auto findChanges = [&](int y, int left, int right) {
        const Attribute* seen = m_seen.seenRow(y);
        const Attribute* now = screen.row(y);
        const auto same = [&](int x) { return seenColourOf[seen[x]] == colourOf[now[x]]; };
        int first = left;
        while (first <= right && same(first)) {
            ++first;
        }
        if (first > right) {
            return;
        }
        int last = right;
        // Needs no bound: the pixel at first differs, so the search stops there at the latest.
        while (same(last)) {
            --last;
        }
        changed.include(first, y, last, y);
    };
    if (samePalette) {
        const DirtyRect wholeRaster{0, 0, kScreenWidthPx - 1, kScreenHeightPx - 1};
        // Only row.top is examined, which relies on each rectangle from compare() being one raster
        // row high.
        for (const DirtyRect& row : m_seen.compare(screen, wholeRaster)) {
            findChanges(row.top, row.left, row.right);
        }
    } else {
        for (int y = 0; y < kScreenHeightPx; ++y) {
            findChanges(y, 0, kScreenWidthPx - 1);
        }
    }
    std::optional<ColourFrame> change;
    if (!changed.empty()) {
        // Edges are inclusive: changes at (10, 5) and (20, 8) give width 11 and frame rows 7 to
        // 11, height 5.
        const auto [top, bottom] = frameRowsOf(changed.top, changed.bottom);
        const int width = changed.right - changed.left + 1;
        change = ColourFrame{changed.left, top, width, bottom - top + 1, {}, {}};
        const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(change->height);
        change->colours.resize(pixels);
        change->unchanged.resize(pixels);
        PackedColour* colours = change->colours.data();
        std::uint8_t* unchanged = change->unchanged.data();
        for (int frameRow = top; frameRow <= bottom; ++frameRow) {
            const int y = rasterRowOfFrameRow(frameRow);
            const Attribute* seen = m_seen.seenRow(y) + changed.left;
            const Attribute* now = screen.row(y) + changed.left;
            for (int x = 0; x < width; ++x) {
                const PackedColour colour = colourOf[now[x]];
                *colours++ = colour;
                *unchanged++ = static_cast<std::uint8_t>(seenColourOf[seen[x]] == colour);
            }
        }
    }
    // Every pixel now shows the colour of its new attribute, the frame's or the one it had.
    if (samePalette) {
        // Must follow the loops above, which still read the old attributes.
        m_seen.see(screen);
    } else {
        m_seen.seeWhole(screen);
    }
    // Replaced along with the attributes, even when nullopt is returned: old attributes looked up
    // through a new palette would give colours the recording never showed.
    m_seenColours = palette;
    return change;
}

}  // namespace glimmer
