#pragma once
// What the window shows, kept as attributes. The screen's dirty rectangle is one box around
// everything a pass touched (the star and lights all over the tree); comparing its rows with what
// is shown cuts it into the bands of rows that really changed, each as narrow as its changes. Only
// those are converted and pushed to the window, and a rectangle drawn again in the same attributes
// costs no present at all.

#include <vector>

#include "screen/Screen.h"

namespace glimmer {

class ShownRaster {
public:
    // Rows closer than this are pushed as one band: one rectangle costs more than a few rows.
    static constexpr int kBandGapRows = 4;

    // The bands of `area` where the screen differs from what is shown, top to bottom; from now on
    // they count as shown.
    std::vector<DirtyRect> takeChanges(const Screen& screen, const DirtyRect& area);
    // The whole screen is about to be shown.
    void takeWhole(const Screen& screen);

private:
    // The first and last column of `row` within left..right that differ; empty when none.
    DirtyRect changedSpan(const Screen& screen, int row, int left, int right) const;
    void takeSpan(const Screen& screen, const DirtyRect& span);

    std::vector<Attribute> m_shown =
        std::vector<Attribute>(static_cast<std::size_t>(kScreenWidthPx) * kScreenHeightPx);
};

}  // namespace glimmer
