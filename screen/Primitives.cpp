// Single pixels, clipped segments with the quarter-step rule, and filled boxes.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "RuntimeError.h"
#include "Screen.h"

namespace glimmer {

namespace {

// One bit per edge, so a nonzero AND of two codes means both points lie beyond the same edge and
// nothing between them can be visible.
enum Outside : unsigned { kInside = 0U, kLeft = 1U, kRight = 2U, kAbove = 4U, kBelow = 8U };

struct Point {
    int x;
    int y;
};

unsigned outsideCode(Point p, const ClipRect& clip) {
    unsigned code = kInside;
    if (p.x < clip.left) {
        code |= kLeft;
    } else if (p.x > clip.right) {
        code |= kRight;
    }
    if (p.y < clip.top) {
        code |= kAbove;
    } else if (p.y > clip.bottom) {
        code |= kBelow;
    }
    return code;
}

// p + s * floor(|span| * |travel| / |run| + 1/2) along one axis: exact, the half going towards q.
int towards(int from, int to, std::int64_t travel, std::int64_t run) {
    const std::int64_t span = std::abs(static_cast<std::int64_t>(to) - from);
    // Doubling numerator and denominator keeps the rounding in integers. From 0 to 3 with travel 1
    // of run 2, 1.5 rounds to 2; from 3 to 0 it gives 1, so the direction matters. The product of
    // two 16-bit spans needs 64 bits.
    const std::int64_t step = (2 * span * std::abs(travel) + std::abs(run)) / (2 * std::abs(run));
    const int sign = to >= from ? 1 : -1;
    return from + sign * static_cast<int>(step);
}

// Moves p onto the first edge of its outside code, in the order left, right, above, below.
Point moveOntoEdge(Point p, Point q, unsigned code, const ClipRect& clip) {
    // The code must be nonzero and q must not lie beyond the same edge. clipSegment's rejection
    // test ensures this, and so the run passed to towards is never zero.
    if ((code & (kLeft | kRight)) != 0U) {
        const int edge = (code & kLeft) != 0U ? clip.left : clip.right;
        return Point{edge, towards(p.y, q.y, edge - p.x, q.x - p.x)};
    }
    const int edge = (code & kAbove) != 0U ? clip.top : clip.bottom;
    return Point{towards(p.x, q.x, edge - p.y, q.y - p.y), edge};
}

// Cohen-Sutherland: false when nothing of the segment is on the screen.
bool clipSegment(Point& start, Point& end, const ClipRect& clip) {
    for (;;) {
        const unsigned startCode = outsideCode(start, clip);
        const unsigned endCode = outsideCode(end, clip);
        if ((startCode | endCode) == kInside) {
            return true;
        }
        if ((startCode & endCode) != kInside) {
            return false;
        }
        // The end is settled before the start, and each crossing is computed from the points as
        // already moved. With the rounding in towards, changing this order could change pixels.
        if (endCode != kInside) {
            end = moveOntoEdge(end, start, endCode, clip);
        } else {
            start = moveOntoEdge(start, end, startCode, clip);
        }
    }
}

}  // namespace

void Screen::plotPoint(Coord x, Coord y, int colour) {
    requireGraphicsMode();
    m_drawing = clampAttribute(colour);
    // The last point and drawing attribute change even when the pixel itself is outside the clip
    // rectangle.
    putLastPoint(x, y);
    if (x >= m_clip.left && x <= m_clip.right && y >= m_clip.top && y <= m_clip.bottom) {
        m_raster[index(x, y)] = m_drawing;
        markDirty(x, y, x, y);
    }
    finishOperation();
}

void Screen::drawSegment(Coord x1, Coord y1, Coord x2, Coord y2) {
    requireGraphicsMode();
    rasteriseSegment(x1, y1, x2, y2);
    finishOperation();
}

void Screen::rasteriseSegment(int x1, int y1, int x2, int y2) {
    Point left{x1, y1};
    Point right{x2, y2};
    if (!clipSegment(left, right, m_clip)) {
        return;
    }
    // Going left to right lets both loops step x by +1 only, and an unclipped segment gets the
    // same pixels whichever end is given first.
    if (left.x > right.x) {
        std::swap(left, right);
    }
    const int dx = right.x - left.x;
    const int dy = right.y - left.y;
    const int rise = std::abs(dy);
    const int sign = dy >= 0 ? 1 : -1;
    markDirty(left.x, std::min(left.y, right.y), right.x, std::max(left.y, right.y));

    const Attribute attribute = m_drawing;
    int x = left.x;
    int y = left.y;
    // Also covers a segment of a single point.
    if (dx == 0) {
        for (int row = std::min(left.y, right.y); row <= std::max(left.y, right.y); ++row) {
            m_raster[index(x, row)] = attribute;
        }
    } else if (rise < dx) {
        // x-major: the minor step comes once the exact line is a quarter of the way to the next row.
        int error = 4 * rise - dx;
        // For dx 8 and rise 2 the error starts at 0, so y steps right after the first pixel:
        // column 0 is on row 0, columns 1..4 on row 1, columns 5..8 on row 2. A step after the
        // last pixel is never drawn.
        for (; x <= right.x; ++x) {
            m_raster[index(x, y)] = attribute;
            if (error >= 0) {
                y += sign;
                error += 4 * (rise - dx);
            } else {
                error += 4 * rise;
            }
        }
    } else {
        // The same rule with the axes exchanged. At 45 degrees the error stays at 3 * dx, so x and
        // y step together on every row.
        int error = 4 * dx - rise;
        for (int j = 0; j <= rise; ++j) {
            m_raster[index(x, y)] = attribute;
            y += sign;
            if (error >= 0) {
                ++x;
                error += 4 * (dx - rise);
            } else {
                error += 4 * dx;
            }
        }
    }
}

void Screen::fillBox(Coord x1, Coord y1, Coord x2, Coord y2, int colour) {
    requireGraphicsMode();
    m_drawing = colour == -1 ? m_foreground : clampAttribute(colour);
    // Takes the second corner as given, before sorting and clipping.
    putLastPoint(x2, y2);
    int left = std::min<int>(x1, x2);
    int right = std::max<int>(x1, x2);
    int top = std::min<int>(y1, y2);
    int bottom = std::max<int>(y1, y2);
    // Must come before the clamping, which would pull a box wholly outside onto the edge: columns
    // 700..800 would become column 639 and be painted.
    if (right < m_clip.left || left > m_clip.right || bottom < m_clip.top || top > m_clip.bottom) {
        finishOperation();
        return;
    }
    left = std::clamp(left, m_clip.left, m_clip.right);
    right = std::clamp(right, m_clip.left, m_clip.right);
    top = std::clamp(top, m_clip.top, m_clip.bottom);
    bottom = std::clamp(bottom, m_clip.top, m_clip.bottom);
    for (int y = top; y <= bottom; ++y) {
        Attribute* line = mutableRow(y);
        std::fill(line + left, line + right + 1, m_drawing);
    }
    markDirty(left, top, right, bottom);
    finishOperation();
}

}  // namespace glimmer
