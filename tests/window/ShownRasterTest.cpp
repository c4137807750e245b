/*
 * Checks that the record of what a window already shows reports just the pixels that differ from
 * it, as rectangles with inclusive edges.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/window/ShownRaster.h"
#include "support/FakeDisplay.h"

namespace glimmer {
namespace {

Coord px(int value) {
    return static_cast<Coord>(value);
}

struct Shown {
    test::GraphicsScreen graphics;
    ShownRaster shown;
    // Takes the starting raster as already shown, so that later changes are measured against it.
    Shown() { shown.takeWhole(graphics.screen); }
    std::vector<DirtyRect> changes() {
        return shown.takeChanges(graphics.screen, graphics.screen.takeDirty());
    }
};

TEST(ShownRaster, ChangesFarApartBecomeBandsAsNarrowAsTheirPixels) {
    Shown s;
    s.graphics.screen.fillBox(px(10), px(10), px(20), px(12), 4);
    s.graphics.screen.fillBox(px(300), px(15), px(310), px(16), 5);
    s.graphics.screen.fillBox(px(600), px(100), px(601), px(120), 6);

    // The boxes in rows 10 to 12 and 15 to 16 lie close enough to share a band, which spans
    // columns 10 to 310. The third, from row 100 on, gets a band of its own.
    const std::vector<DirtyRect> expected{{10, 10, 310, 16}, {600, 100, 601, 120}};
    EXPECT_EQ(s.changes(), expected);
    EXPECT_TRUE(s.changes().empty()) << "what was taken counts as shown";
}

TEST(ShownRaster, PixelsDrawnAgainInTheSameAttributesAreNoChange) {
    Shown s;
    s.graphics.screen.fillBox(px(10), px(10), px(20), px(20), 4);
    s.changes();
    // Paints over the square and its surroundings, then clears everything but columns and rows 10
    // to 20. A large area has been drawn on, yet each pixel ends as it was last taken.
    s.graphics.screen.fillBox(px(0), px(0), px(30), px(30), 4);
    s.graphics.screen.fillBox(px(0), px(0), px(9), px(30), 0);
    s.graphics.screen.fillBox(px(21), px(0), px(30), px(30), 0);
    s.graphics.screen.fillBox(px(10), px(0), px(20), px(9), 0);
    s.graphics.screen.fillBox(px(10), px(21), px(20), px(30), 0);

    EXPECT_TRUE(s.changes().empty());
}

}  // namespace
}  // namespace glimmer
