#pragma once
// What the viewer has already seen, kept as attributes: the one place every display (window,
// terminal, web page, recording) asks what changed.
//
// The screen's dirty rectangle is one box around everything a pass touched (the star and lights
// all over the tree), and a recording has no dirty rectangle of its own at all. compare() holds
// the rows of an area against what was seen and gives the rows that really differ, each cut to its
// first and last differing column; a rectangle drawn again in the same attributes is no change.
// The display turns those spans into what it sends (bands of rows, terminal cells, a GIF frame),
// reading what was seen before through seenRow(), and then calls see(): from then on they count
// as seen. A display that shows everything anew (a palette change, a resize) calls seeWhole().

#include <cstddef>
#include <vector>

#include "screen/Screen.h"

namespace glimmer {

class SeenRaster {
public:
    // Nothing seen yet: every pixel counts as attribute 0.
    SeenRaster() = default;

    // The rows of `area` (clipped to the screen) where the screen differs from what was seen, top
    // to bottom, each as a one-row rectangle from its first to its last differing column. What was
    // seen stays as it was until see().
    const std::vector<DirtyRect>& compare(const Screen& screen, const DirtyRect& area);
    // The spans of the last compare() count as seen.
    void see(const Screen& screen);
    // The whole screen counts as seen.
    void seeWhole(const Screen& screen);
    // Forgets everything: every pixel counts as attribute 0 again.
    void forget();

    // Row y as the viewer has seen it.
    [[nodiscard]] const Attribute* seenRow(int y) const { return &m_seen[offset(0, y)]; }

    // Spans closer than gapRows rows joined into bands: one rectangle costs more than a few rows.
    static std::vector<DirtyRect> bands(const std::vector<DirtyRect>& spans, int gapRows);
    // The one rectangle around all the spans; empty when there are none.
    static DirtyRect bounds(const std::vector<DirtyRect>& spans);

private:
    static std::size_t offset(int x, int y) {
        return static_cast<std::size_t>(y) * kScreenWidthPx + static_cast<std::size_t>(x);
    }

    std::vector<Attribute> m_seen =
        std::vector<Attribute>(static_cast<std::size_t>(kScreenWidthPx) * kScreenHeightPx);
    std::vector<DirtyRect> m_spans;
};

}  // namespace glimmer
