// The rule of what a display sends: everything at first, after a palette change and when asked;
// else only the bands that differ from what was seen.

#include "platform/picture/PictureFeed.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/FakeDisplay.h"

namespace glimmer {
namespace {

// Edges are inclusive, so the last column and row are one less than the size.
const DirtyRect kWhole{0, 0, kScreenWidthPx - 1, kScreenHeightPx - 1};

Coord px(int value) {
    return static_cast<Coord>(value);
}

TEST(PictureFeed, TheFirstTakeIsWholeThroughNewColoursThenOnlyWhatChanged) {
    test::GraphicsScreen g;
    PictureFeed feed;
    const PictureUpdate first = feed.take(g.screen);
    EXPECT_TRUE(first.paletteMoved);
    EXPECT_TRUE(first.whole);
    EXPECT_EQ(first.bands, std::vector<DirtyRect>{kWhole});

    g.screen.fillBox(px(10), px(10), px(20), px(12), 4);
    const PictureUpdate change = feed.take(g.screen);
    EXPECT_FALSE(change.paletteMoved);
    EXPECT_FALSE(change.whole);
    EXPECT_EQ(change.bands, (std::vector<DirtyRect>{{10, 10, 20, 12}}));

    // The fill draws the same attribute over the same box, so comparing pixels with those last
    // sent finds nothing, although the area was drawn on.
    g.screen.fillBox(px(10), px(10), px(20), px(12), 4);
    EXPECT_TRUE(feed.take(g.screen).bands.empty()) << "the same pixels again are no change";
}

TEST(PictureFeed, APaletteChangeOrAWishSendsEverythingOnce) {
    test::GraphicsScreen g;
    PictureFeed feed;
    // Uses up the first whole picture, so that what follows is caused by the step under test
    // alone.
    [[maybe_unused]] const PictureUpdate first = feed.take(g.screen);

    g.screen.setColours(10, 2);
    const PictureUpdate recoloured = feed.take(g.screen);
    EXPECT_TRUE(recoloured.paletteMoved);
    EXPECT_EQ(recoloured.bands, std::vector<DirtyRect>{kWhole});

    feed.wantWhole();
    const PictureUpdate wished = feed.take(g.screen);
    // A wish resends the pixels but does not claim that the colours moved.
    EXPECT_FALSE(wished.paletteMoved);
    EXPECT_EQ(wished.bands, std::vector<DirtyRect>{kWhole});
    // One take fulfils the wish; the next is back to sending changes only.
    EXPECT_TRUE(feed.take(g.screen).bands.empty());

    // No colour was set since the last take, so the flag can come only from forgetting.
    feed.forget();
    EXPECT_TRUE(feed.take(g.screen).paletteMoved) << "forgotten colours are taken anew";
}

}  // namespace
}  // namespace glimmer
