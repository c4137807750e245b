/*
 * Checks the flood fill against regions whose pixels can be counted or worked out another way.
 * Outlines are drawn with the screen's own points and segments, a fill is run, and the tests then
 * look at the raster, the pen, the dirty rectangle and the change notices. Some tests choose the
 * capacity of the span queue to reach its limits, where the fill must raise an error. The random
 * boxes at the end are compared with a plain search of the four-connected region.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "screen/RuntimeError.h"
#include "screen/Screen.h"
#include "support/CaseName.h"
#include "support/FakeDisplay.h"

namespace glimmer {
namespace {

using test::GraphicsScreen;

struct Point {
    int x;
    int y;
};

// The stepped outline as the tree's path string draws it: one straight or diagonal move between
// each pair of consecutive corners.
constexpr std::array<Point, 24> kTreeCorners{{
    {320, 40},  {350, 70},  {340, 70},  {370, 100}, {358, 100}, {398, 140}, {380, 140}, {420, 180},
    {400, 180}, {450, 230}, {426, 230}, {486, 290}, {160, 290}, {220, 230}, {196, 230}, {246, 180},
    {226, 180}, {266, 140}, {248, 140}, {288, 100}, {276, 100}, {306, 70},  {296, 70},  {326, 40},
}};

// Outline, sky and inside must add up to the whole screen: 994 + 184130 + 38876 = 224000 = 640 x
// 350.
constexpr int kTreeOutlinePixels = 994;
constexpr int kSkyPixels = 184130;
constexpr int kTreeInsidePixels = 38876;
constexpr int kAllPixels = kScreenWidthPx * kScreenHeightPx;

Coord c16(int value) {
    return static_cast<Coord>(value);
}

// drawSegment takes no colour and uses the drawing attribute, so plotting the first corner also
// sets the 10 for the lines that follow. The last corner (326, 40) is not joined to the first: the
// outline closes where the last diagonal crosses the first, at (323, 43).
void drawTreeOutline(Screen& screen) {
    screen.plotPoint(c16(kTreeCorners[0].x), c16(kTreeCorners[0].y), 10);
    for (std::size_t i = 1; i < kTreeCorners.size(); ++i) {
        const Point from = kTreeCorners[i - 1];
        const Point to = kTreeCorners[i];
        screen.drawSegment(c16(from.x), c16(from.y), c16(to.x), c16(to.y));
    }
}

// The sides lie on the given coordinates themselves, so the inside runs from left + 1 to right -
// 1, and likewise from top to bottom. Sides may lie off the screen, as the random boxes against an
// edge need.
void drawRectangleOutline(Screen& screen, int left, int top, int right, int bottom, int colour) {
    screen.plotPoint(c16(left), c16(top), colour);
    screen.drawSegment(c16(left), c16(top), c16(right), c16(top));
    screen.drawSegment(c16(right), c16(top), c16(right), c16(bottom));
    screen.drawSegment(c16(right), c16(bottom), c16(left), c16(bottom));
    screen.drawSegment(c16(left), c16(bottom), c16(left), c16(top));
}

int countOf(const Screen& screen, Attribute attribute) {
    return static_cast<int>(std::count(screen.raster().begin(), screen.raster().end(), attribute));
}

int countIn(const Screen& screen, int left, int top, int right, int bottom, Attribute attribute) {
    int found = 0;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            found += screen.pixel(x, y) == attribute ? 1 : 0;
        }
    }
    return found;
}

// Gives 0 when the operation raises nothing; exceptions of other types pass through.
int runtimeErrorOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const RuntimeError& error) {
        return error.number();
    }
    return 0;
}

class FloodFill : public ::testing::Test {
protected:
    GraphicsScreen graphics;
    Screen& screen = graphics.screen;
};

TEST_F(FloodFill, SkyAroundTheTreeOutline) {
    drawTreeOutline(screen);
    ASSERT_EQ(countOf(screen, 10), kTreeOutlinePixels);
    // Clears what the outline left, so the rectangle checked below belongs to the fill alone.
    screen.takeDirty();
    const int noticesBefore = graphics.display.changeNotices;

    screen.floodFill(20, 20, 3, 10);

    EXPECT_EQ(countOf(screen, 3), kSkyPixels);
    EXPECT_EQ(countOf(screen, 0), kTreeInsidePixels);
    EXPECT_EQ(countOf(screen, 10), kTreeOutlinePixels);
    // The count inside these bounds equals that of the whole screen, so no unpainted pixel is left
    // outside them.
    EXPECT_EQ(countIn(screen, 162, 44, 484, 289, 0), kTreeInsidePixels);
    // The V above the crossing of the first and last diagonal is open to the sky.
    const std::array<Point, 11> notch{{{321, 40},
                                       {322, 40},
                                       {323, 40},
                                       {324, 40},
                                       {325, 40},
                                       {322, 41},
                                       {323, 41},
                                       {324, 41},
                                       {323, 42},
                                       {322, 43},
                                       {324, 43}}};
    for (const Point p : notch) {
        EXPECT_EQ(screen.pixel(p.x, p.y), 3) << p.x << "," << p.y;
    }
    // The two diagonals cross here. One row down they are at x 322 and 324, so (323, 44) is the
    // topmost pixel of the inside.
    EXPECT_EQ(screen.pixel(323, 43), 10);
    EXPECT_EQ(screen.pixel(323, 44), 0);
    EXPECT_EQ(screen.drawingAttribute(), 3);
    EXPECT_EQ(screen.lastPoint(), (LastPoint{20, 20, 128, 128}));
    EXPECT_EQ(graphics.display.changeNotices, noticesBefore + 1);
    EXPECT_EQ(screen.takeDirty(), (DirtyRect{0, 0, 639, 349}));
}

TEST_F(FloodFill, SecondIdenticalFillChangesNothing) {
    drawTreeOutline(screen);
    screen.floodFill(20, 20, 3, 10);
    const std::vector<Attribute> once = screen.raster();
    screen.takeDirty();
    const int noticesBefore = graphics.display.changeNotices;

    // The seed already holds the paint and there is nothing left to change, so neither a dirty
    // rectangle nor a notice may result.
    screen.floodFill(20, 20, 3, 10);

    EXPECT_EQ(screen.raster(), once);
    EXPECT_TRUE(screen.takeDirty().empty());
    EXPECT_EQ(graphics.display.changeNotices, noticesBefore);
}

struct NothingPaintedCase {
    std::string name;
    int x;
    int y;
};

class FloodFillPaintsNothing : public ::testing::TestWithParam<NothingPaintedCase> {};

// A seed on the border or off the screen raises no error, and the call keeps its other two
// effects: the last point becomes the seed, even at x 700, and the drawing attribute becomes the
// paint.
TEST_P(FloodFillPaintsNothing, ButMovesThePenAndSetsTheAttribute) {
    GraphicsScreen graphics;
    Screen& screen = graphics.screen;
    drawRectangleOutline(screen, 10, 10, 30, 30, 10);
    const std::vector<Attribute> before = screen.raster();
    const NothingPaintedCase& c = GetParam();

    screen.floodFill(c16(c.x), c16(c.y), 3, 10);

    EXPECT_EQ(screen.raster(), before);
    EXPECT_EQ(screen.lastPoint(), (LastPoint{c16(c.x), c16(c.y), 128, 128}));
    EXPECT_EQ(screen.drawingAttribute(), 3);
}

INSTANTIATE_TEST_SUITE_P(Seeds, FloodFillPaintsNothing,
                         ::testing::Values(NothingPaintedCase{"OnABorderPixel", 10, 15},
                                           NothingPaintedCase{"RightOfTheScreen", 700, 20},
                                           NothingPaintedCase{"LeftOfTheScreen", -1, 20},
                                           NothingPaintedCase{"BelowTheScreen", 20, 350},
                                           NothingPaintedCase{"AboveTheScreen", 20, -30000}),
                         test::CaseName{});

// For paint and border, -1 means omitted; the two attributes are the ones the fill is expected to
// use.
struct ColourCase {
    std::string name;
    int paint;
    int border;
    Attribute paintAttribute;
    Attribute borderAttribute;
};

class FloodFillColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(FloodFillColours, TakeTheirAttributesLikeEveryDrawingOperation) {
    GraphicsScreen graphics;
    Screen& screen = graphics.screen;
    const ColourCase& c = GetParam();
    screen.setColours(7);
    drawRectangleOutline(screen, 10, 10, 30, 30, c.borderAttribute);
    screen.takeDirty();

    screen.floodFill(15, 15, c.paint, c.border);

    EXPECT_EQ(countIn(screen, 11, 11, 29, 29, c.paintAttribute), 19 * 19);
    // The inside is 19 x 19 = 361 pixels. The outline from 10 to 30 has 4 x 20 = 80, which count
    // as well when paint and border are the same attribute: 441 in all.
    EXPECT_EQ(countOf(screen, c.paintAttribute), 19 * 19 + (c.paintAttribute == c.borderAttribute ? 80 : 0));
    EXPECT_EQ(screen.drawingAttribute(), c.paintAttribute);
    EXPECT_EQ(screen.takeDirty(), (DirtyRect{11, 11, 29, 29}));
}

// An omitted paint is the foreground and an omitted border is the paint. 266 is 256 + 10, so its
// low byte gives 10, while 24 fits in a byte and is cut to 15.
INSTANTIATE_TEST_SUITE_P(PaintAndBorder, FloodFillColours,
                         ::testing::Values(ColourCase{"Given", 3, 10, 3, 10},
                                           ColourCase{"PaintOmittedIsTheForeground", -1, 10, 7, 10},
                                           ColourCase{"BothOmittedAreTheForeground", -1, -1, 7, 7},
                                           ColourCase{"BorderOmittedIsThePaint", 4, -1, 4, 4},
                                           ColourCase{"AboveFifteenIsFifteen", 24, -1, 15, 15},
                                           ColourCase{"OnlyTheLowByteCounts", 3, 266, 3, 10}),
                         test::CaseName{});

// Row 20 of the box's inside already holds the paint attribute from border to border.
struct PaintedRowCase {
    std::string name;
    int seedY;
    int firstPaintedRow;
    int lastPaintedRow;
};

class FloodFillPaintedRow : public ::testing::TestWithParam<PaintedRowCase> {};

// From row 15 the fill paints down to row 19 and stops at row 20, where it finds nothing to
// change, so rows 21 to 29 stay 0. With the seed on row 20 itself, the fill goes on both up and
// down from it although the row is already painted, and the whole inside fills.
TEST_P(FloodFillPaintedRow, IsFollowedOnlyFromTheSeed) {
    GraphicsScreen graphics;
    Screen& screen = graphics.screen;
    drawRectangleOutline(screen, 10, 10, 30, 30, 10);
    screen.plotPoint(11, 20, 3);
    screen.drawSegment(11, 20, 29, 20);
    const PaintedRowCase& c = GetParam();

    screen.floodFill(15, c16(c.seedY), 3, 10);

    for (int y = 11; y <= 29; ++y) {
        const bool painted = (y >= c.firstPaintedRow && y <= c.lastPaintedRow) || y == 20;
        EXPECT_EQ(countIn(screen, 11, y, 29, y, 3), painted ? 19 : 0) << "row " << y;
    }
    EXPECT_EQ(countOf(screen, 3), countIn(screen, 11, 11, 29, 29, 3));
}

INSTANTIATE_TEST_SUITE_P(Seeds, FloodFillPaintedRow,
                         ::testing::Values(PaintedRowCase{"AboveThePaintedRow", 15, 11, 19},
                                           PaintedRowCase{"OnThePaintedRow", 20, 11, 29}),
                         test::CaseName{});

// A divider at column 20 from row 21 down splits the box's lower part; the lower right quarter is
// joined to the rest only through row 21 right of the divider, which already holds the paint.
TEST_F(FloodFill, UnchangedRunRightOfABorderIsNotFollowed) {
    drawRectangleOutline(screen, 10, 10, 30, 30, 10);
    screen.drawSegment(20, 21, 20, 29);
    screen.plotPoint(21, 21, 3);
    screen.drawSegment(21, 21, 29, 21);

    screen.floodFill(15, 20, 3, 10);

    // Rows 22 to 29 by columns 21 to 29 are 8 x 9 = 72 pixels that stay unpainted. Taking them and
    // the 9 divider pixels from 361 leaves 280, which include the nine painted beforehand on row
    // 21.
    EXPECT_EQ(countIn(screen, 21, 22, 29, 29, 0), 72);
    EXPECT_EQ(countIn(screen, 11, 11, 29, 29, 3), 19 * 19 - 9 - 72);
}

TEST_F(FloodFill, DiagonalLineClosesTheRegion) {
    screen.plotPoint(0, 100, 10);
    screen.drawSegment(0, 100, 100, 0);

    screen.floodFill(0, 0, 3, 10);

    // The line holds the pixels with x + y = 100, and the corner before it has rows of 100, 99,
    // down to 1 pixels, together 5050. Diagonal neighbours are not connected, so the fill cannot
    // slip between two pixels of the line.
    EXPECT_EQ(countOf(screen, 3), 5050);
    EXPECT_EQ(screen.pixel(50, 51), 0);
    EXPECT_EQ(screen.pixel(49, 50), 3);
}

TEST_F(FloodFill, EscapesThroughAGapInTheOutline) {
    drawRectangleOutline(screen, 100, 100, 200, 200, 10);
    // Writes 0 over one outline pixel to open the gap. The border is counted after this, so 400 -
    // 1 = 399 pixels are expected to stay unpainted.
    screen.plotPoint(150, 100, 0);
    const int border = countOf(screen, 10);

    screen.floodFill(150, 150, 3, 10);

    EXPECT_EQ(countOf(screen, 3), kAllPixels - border);
    EXPECT_EQ(countOf(screen, 0), 0);
}

// Enough for two spans: the whole empty screen needs no more at any moment.
TEST_F(FloodFill, WholeEmptyScreenFromTheLastPixel) {
    for (const std::size_t capacity : {kSpanQueueCapacity, std::size_t{2}}) {
        // Each capacity needs a new screen, since a second fill of a painted one would prove
        // nothing.
        GraphicsScreen fresh;
        fresh.screen.floodFillWithQueue(639, 349, 3, 10, capacity);
        EXPECT_EQ(countOf(fresh.screen, 3), kAllPixels) << "queue of " << capacity;
    }
}

TEST_F(FloodFill, SkyFitsAQueueOfFourSpans) {
    drawTreeOutline(screen);
    // Two spans are too few for this outline although they are enough for the larger empty screen:
    // the room needed depends on the shape, not on the number of pixels.
    screen.floodFillWithQueue(20, 20, 3, 10, 4);
    EXPECT_EQ(countOf(screen, 3), kSkyPixels);
}

// The strip at column 639 behind a border at column 638 joins the rest only at the edge pixel
// (639, 11); the overhang of the run on row 11 is searched back up from column 639.
TEST_F(FloodFill, PaintsTheEdgeStripBehindABorderColumn) {
    screen.plotPoint(638, 0, 10);
    screen.drawSegment(638, 0, 638, 10);

    screen.floodFill(600, 5, 3, 10);

    // Rows 0 to 10 of column 639 are the 11 strip pixels; the 11 pixels of the border column are
    // all that stays unpainted.
    EXPECT_EQ(countIn(screen, 639, 0, 639, 10, 3), 11);
    EXPECT_EQ(countOf(screen, 3), kAllPixels - 11);
}

TEST_F(FloodFill, FullQueueRaisesOutOfMemoryAndKeepsWhatWasPainted) {
    drawTreeOutline(screen);
    screen.takeDirty();
    const int noticesBefore = graphics.display.changeNotices;

    // The queue runs out partway and what was painted stays, so the fill must still give its one
    // notice and leave a dirty rectangle that covers every painted pixel.
    EXPECT_EQ(runtimeErrorOf([this] { screen.floodFillWithQueue(20, 20, 3, 10, 2); }),
              static_cast<int>(ErrorNumber::OutOfMemory));

    const int painted = countOf(screen, 3);
    EXPECT_GT(painted, 0);
    EXPECT_LT(painted, kSkyPixels);
    EXPECT_EQ(graphics.display.changeNotices, noticesBefore + 1);
    const DirtyRect dirty = screen.takeDirty();
    for (int y = 0; y < kScreenHeightPx; ++y) {
        for (int x = 0; x < kScreenWidthPx; ++x) {
            if (screen.pixel(x, y) == 3) {
                ASSERT_TRUE(x >= dirty.left && x <= dirty.right && y >= dirty.top && y <= dirty.bottom)
                    << x << "," << y;
            }
        }
    }
}

TEST_F(FloodFill, QueueTooSmallForTwoSpansPaintsNothing) {
    drawTreeOutline(screen);
    const std::vector<Attribute> before = screen.raster();

    // With room for one span the error comes before any pixel changes, unlike a capacity of 2,
    // which fails partway.
    EXPECT_EQ(runtimeErrorOf([this] { screen.floodFillWithQueue(20, 20, 3, 10, 1); }),
              static_cast<int>(ErrorNumber::OutOfMemory));

    EXPECT_EQ(screen.raster(), before);
}

TEST(FloodFillMode, TextModeIsAnIllegalFunctionCall) {
    test::FakeDisplay display;
    Screen screen(display);
    const std::vector<Attribute> before = screen.raster();

    EXPECT_EQ(runtimeErrorOf([&screen] { screen.floodFill(20, 20, 3, 10); }),
              static_cast<int>(ErrorNumber::IllegalFunctionCall));

    EXPECT_EQ(screen.raster(), before);
}

// The pixels 4-connected to the seed through pixels that are not the border attribute.
std::vector<Point> regionOf(const Screen& screen, Point seed, Attribute border) {
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(kAllPixels), 0);
    auto firstVisit = [&seen](Point p) {
        std::uint8_t& flag =
            seen[static_cast<std::size_t>(p.y) * kScreenWidthPx + static_cast<std::size_t>(p.x)];
        return std::exchange(flag, std::uint8_t{1}) == 0;
    };
    std::vector<Point> region;
    // The seed goes in without a check, so it must be on the screen and not a border pixel.
    std::vector<Point> pending{seed};
    // Pixels are marked when they are pushed, not when they are popped; otherwise several
    // neighbours could push the same pixel and it would be listed more than once.
    firstVisit(seed);
    while (!pending.empty()) {
        const Point p = pending.back();
        pending.pop_back();
        region.push_back(p);
        const std::array<Point, 4> neighbours{
            {{p.x - 1, p.y}, {p.x + 1, p.y}, {p.x, p.y - 1}, {p.x, p.y + 1}}};
        for (const Point n : neighbours) {
            // The order of the conditions matters: the bounds come first because firstVisit
            // indexes by position, and firstVisit comes last because it marks the pixel.
            if (n.x >= 0 && n.x < kScreenWidthPx && n.y >= 0 && n.y < kScreenHeightPx &&
                screen.pixel(n.x, n.y) != border && firstVisit(n)) {
                pending.push_back(n);
            }
        }
    }
    return region;
}

// Random walls in a small box (in the middle of the screen or against its edges), holding no pixel
// of the paint attribute: the fill is exactly the seed's 4-connected region.
TEST(FloodFillProperty, EqualsTheFourConnectedRegionWhenNoPaintPixelIsThere) {
    constexpr std::uint32_t kSeed = 20261223;
    constexpr int kTrials = 300;
    // The seed is fixed, so runs with the same standard library try the same 300 boxes, and the
    // trace names the trial that failed.
    std::mt19937 random(kSeed);
    auto uniform = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE("seed " + std::to_string(kSeed) + ", trial " + std::to_string(trial));
        GraphicsScreen graphics;
        Screen& screen = graphics.screen;
        const int width = uniform(1, 40);
        const int height = uniform(1, 30);
        // At the corners of the screen two sides of the outline fall outside, at -1 or at 640 and
        // 350, and the screen's edge takes the place of the wall. A 40 x 30 box in the far corner
        // starts at (600, 320).
        const std::array<Point, 3> origins{
            {{100, 100}, {0, 0}, {kScreenWidthPx - width, kScreenHeightPx - height}}};
        const Point origin = origins[static_cast<std::size_t>(uniform(0, 2))];
        const bool paintIsBorder = uniform(0, 3) == 0;
        const Attribute border = 10;
        // In about one trial in four the paint is the border attribute itself, so painted pixels
        // turn into wall while the fill runs.
        const Attribute paint = paintIsBorder ? border : 3;
        const int wallPercent = uniform(10, 50);
        drawRectangleOutline(screen, origin.x - 1, origin.y - 1, origin.x + width, origin.y + height, border);
        for (int y = origin.y; y < origin.y + height; ++y) {
            for (int x = origin.x; x < origin.x + width; ++x) {
                // With a wallPercent of 30, draws 0 to 29 give a wall. Open pixels are 0 or 5, so
                // a fill that followed only the seed's own attribute would fail.
                const int colour = uniform(0, 99) < wallPercent ? border : (uniform(0, 1) == 0 ? 0 : 5);
                screen.plotPoint(c16(x), c16(y), colour);
            }
        }
        const Point seed{origin.x + uniform(0, width - 1), origin.y + uniform(0, height - 1)};
        // The seed may have landed on a wall; clearing it gives regionOf a valid start, and the
        // expected raster is copied only after this.
        screen.plotPoint(c16(seed.x), c16(seed.y), 0);
        std::vector<Attribute> expected = screen.raster();
        for (const Point p : regionOf(screen, seed, border)) {
            expected[static_cast<std::size_t>(p.y) * kScreenWidthPx + static_cast<std::size_t>(p.x)] = paint;
        }

        screen.floodFill(c16(seed.x), c16(seed.y), paint, border);

        if (screen.raster() != expected) {
            // The raster is stored row by row, so index 6500 is x 6500 % 640 = 100 and y 6500 /
            // 640 = 10. Only the first difference is reported.
            const auto [actual, wanted] =
                std::mismatch(screen.raster().begin(), screen.raster().end(), expected.begin());
            const auto i = actual - screen.raster().begin();
            FAIL() << "pixel " << i % kScreenWidthPx << "," << i / kScreenWidthPx << " is " << int{*actual}
                   << ", not " << int{*wanted} << ", in a " << width << " x " << height << " box at "
                   << origin.x << "," << origin.y << ", seed " << seed.x << "," << seed.y;
        }
    }
}

}  // namespace
}  // namespace glimmer
