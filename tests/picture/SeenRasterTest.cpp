/*
 * Checks how a raster remembered from the last look is compared with the screen. compare() gives
 * the spans that differ without updating the memory, bands() joins spans that lie close together,
 * and see() is what makes the current pixels the remembered ones. The Seen helper runs these in
 * that order, starting from a screen already seen whole.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/picture/SeenRaster.h"
#include "support/FakeDisplay.h"

namespace glimmer {
namespace {

Coord px(int value) {
    return static_cast<Coord>(value);
}

constexpr int kBandGapRows = 4;

struct Seen {
    test::GraphicsScreen graphics;
    SeenRaster seen;
    Seen() { seen.seeWhole(graphics.screen); }
    std::vector<DirtyRect> bands() {
        std::vector<DirtyRect> bands =
            SeenRaster::bands(seen.compare(graphics.screen, graphics.screen.takeDirty()), kBandGapRows);
        // Must follow the comparison: once seen, the current pixels no longer differ from the
        // memory.
        seen.see(graphics.screen);
        return bands;
    }
};

TEST(SeenRaster, ChangesFarApartBecomeBandsAsNarrowAsTheirPixels) {
    Seen s;
    s.graphics.screen.fillBox(px(10), px(10), px(20), px(12), 4);
    s.graphics.screen.fillBox(px(300), px(15), px(310), px(16), 5);
    s.graphics.screen.fillBox(px(600), px(100), px(601), px(120), 6);

    // Rows 10 to 12 and 15 to 16 are two rows apart, within the gap of 4, so they join and span
    // columns 10 to 310. The third box starts at row 100 and stays its own band.
    const std::vector<DirtyRect> expected{{10, 10, 310, 16}, {600, 100, 601, 120}};
    EXPECT_EQ(s.bands(), expected);
    EXPECT_TRUE(s.bands().empty()) << "what was seen counts as seen";
}

TEST(SeenRaster, PixelsDrawnAgainInTheSameAttributesAreNoChange) {
    Seen s;
    s.graphics.screen.fillBox(px(10), px(10), px(20), px(20), 4);
    s.bands();
    s.graphics.screen.fillBox(px(0), px(0), px(30), px(30), 4);
    // Four fills blank the frame around the box, leaving columns and rows 10 to 20 as they were
    // seen.
    s.graphics.screen.fillBox(px(0), px(0), px(9), px(30), 0);
    s.graphics.screen.fillBox(px(21), px(0), px(30), px(30), 0);
    s.graphics.screen.fillBox(px(10), px(0), px(20), px(9), 0);
    s.graphics.screen.fillBox(px(10), px(21), px(20), px(30), 0);

    EXPECT_TRUE(s.bands().empty());
}

// A recording compares the whole raster and reads the frame before it from what was seen.
TEST(SeenRaster, SpansKeepWhatWasSeenUntilSeen) {
    Seen s;
    s.graphics.screen.plotPoint(px(5), px(7), 9);
    s.graphics.screen.plotPoint(px(639), px(7), 9);
    s.graphics.screen.plotPoint(px(0), px(349), 9);
    const DirtyRect whole{0, 0, kScreenWidthPx - 1, kScreenHeightPx - 1};

    // Two points in row 7 give one span from the first to the last changed column; row 349 has its
    // own.
    const std::vector<DirtyRect> expected{{5, 7, 639, 7}, {0, 349, 0, 349}};
    EXPECT_EQ(s.seen.compare(s.graphics.screen, whole), expected);
    EXPECT_EQ(s.seen.seenRow(7)[5], 0);
    EXPECT_EQ(SeenRaster::bounds(expected), (DirtyRect{0, 7, 639, 349}));
    s.seen.see(s.graphics.screen);
    EXPECT_EQ(s.seen.seenRow(7)[5], 9);
    EXPECT_TRUE(s.seen.compare(s.graphics.screen, whole).empty());

    // With nothing remembered, all of rows 0 to 7 differ and come back as one area.
    s.seen.forget();
    EXPECT_EQ(s.seen.compare(s.graphics.screen, DirtyRect{-10, -10, 700, 7}).size(), 1U)
        << "an area beyond the screen is clipped to it";
}

}  // namespace
}  // namespace glimmer
