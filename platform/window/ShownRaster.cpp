/*
 * Compares the screen with a remembered copy and reports the rows that differ. takeChanges copies
 * each differing span into m_shown as soon as it finds it, so the caller has to show every band it
 * gets: a second call would not report it again.
 */
#include "ShownRaster.h"

#include <algorithm>
#include <cstring>

namespace glimmer {

namespace {

std::size_t offset(int x, int y) {
    return static_cast<std::size_t>(y) * kScreenWidthPx + static_cast<std::size_t>(x);
}

}  // namespace

std::vector<DirtyRect> ShownRaster::takeChanges(const Screen& screen, const DirtyRect& area) {
    std::vector<DirtyRect> bands;
    if (area.empty()) {
        return bands;
    }
    for (int y = area.top; y <= area.bottom; ++y) {
        const DirtyRect span = changedSpan(screen, y, area.left, area.right);
        if (span.empty()) {
            continue;
        }
        takeSpan(screen, span);
        // The gap counts from the band's last changed row: with bottom 10, row 14 joins the band
        // and row 15 starts a new one.
        if (!bands.empty() && y - bands.back().bottom <= kBandGapRows) {
            bands.back().include(span.left, y, span.right, y);
        } else {
            bands.push_back(span);
        }
    }
    return bands;
}

void ShownRaster::takeWhole(const Screen& screen) {
    std::copy(screen.raster().begin(), screen.raster().end(), m_shown.begin());
}

DirtyRect ShownRaster::changedSpan(const Screen& screen, int row, int left, int right) const {
    const Attribute* now = screen.row(row);
    const Attribute* shown = &m_shown[offset(0, row)];
    int first = left;
    while (first <= right && now[first] == shown[first]) {
        ++first;
    }
    if (first > right) {
        return DirtyRect{};
    }
    int last = right;
    // Needs no bound, since column first is known to differ.
    while (now[last] == shown[last]) {
        --last;
    }
    return DirtyRect{first, row, last, row};
}

void ShownRaster::takeSpan(const Screen& screen, const DirtyRect& span) {
    // The length is a count of columns, which suits an Attribute of one byte.
    std::memcpy(&m_shown[offset(span.left, span.top)], screen.row(span.top) + span.left,
                static_cast<std::size_t>(span.right) - static_cast<std::size_t>(span.left) + 1);
}

}  // namespace glimmer
