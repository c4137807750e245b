/*
 * Finds where the screen differs from a kept copy of its attributes, and updates that copy only
 * when told to. compare() leaves its result in m_spans, and see() copies just those stretches from
 * the screen, so the screen must not change between the two calls. Each of compare(), see(),
 * seeWhole() and forget() empties the list, which ends the use of a reference got from an earlier
 * compare().
 */
#include "platform/picture/SeenRaster.h"

#include <algorithm>
#include <cstring>

namespace glimmer {

const std::vector<DirtyRect>& SeenRaster::compare(const Screen& screen, const DirtyRect& area) {
    m_spans.clear();
    const int left = std::max(area.left, 0);
    const int right = std::min(area.right, kScreenWidthPx - 1);
    if (area.empty() || left > right) {
        return m_spans;
    }
    const auto width = static_cast<std::size_t>(right - left) + 1;
    for (int y = std::max(area.top, 0); y <= std::min(area.bottom, kScreenHeightPx - 1); ++y) {
        const Attribute* now = screen.row(y);
        const Attribute* seen = seenRow(y);
        // Most rows of a box around a pass are unchanged: the library compare skips them fast.
        if (std::memcmp(now + left, seen + left, width) == 0) {
            continue;
        }
        int first = left;
        // Neither scan needs a bound: memcmp found a difference between left and right, so both
        // stop there at the latest. With left 10, right 20 and differences at 12 and 15, the span
        // is 12 to 15.
        while (now[first] == seen[first]) {
            ++first;
        }
        int last = right;
        while (now[last] == seen[last]) {
            --last;
        }
        m_spans.push_back(DirtyRect{first, y, last, y});
    }
    return m_spans;
}

void SeenRaster::see(const Screen& screen) {
    for (const DirtyRect& span : m_spans) {
        std::memcpy(&m_seen[offset(span.left, span.top)], screen.row(span.top) + span.left,
                    static_cast<std::size_t>(span.right - span.left) + 1);
    }
    m_spans.clear();
}

void SeenRaster::seeWhole(const Screen& screen) {
    std::copy(screen.raster().begin(), screen.raster().end(), m_seen.begin());
    m_spans.clear();
}

void SeenRaster::forget() {
    std::fill(m_seen.begin(), m_seen.end(), Attribute{0});
    m_spans.clear();
}

std::vector<DirtyRect> SeenRaster::bands(const std::vector<DirtyRect>& spans, int gapRows) {
    std::vector<DirtyRect> joined;
    for (const DirtyRect& span : spans) {
        // The test takes the distance between row numbers and relies on spans sorted from top to
        // bottom. With gapRows 4, rows 10 and 14 join across three unchanged rows, while 10 and 15
        // stay apart.
        if (!joined.empty() && span.top - joined.back().bottom <= gapRows) {
            joined.back().include(span.left, span.top, span.right, span.bottom);
        } else {
            joined.push_back(span);
        }
    }
    return joined;
}

DirtyRect SeenRaster::bounds(const std::vector<DirtyRect>& spans) {
    DirtyRect all;
    for (const DirtyRect& span : spans) {
        all.include(span.left, span.top, span.right, span.bottom);
    }
    return all;
}

}  // namespace glimmer
