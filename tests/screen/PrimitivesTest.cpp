/*
 * Checks the drawing primitives of Screen: clamping of colour numbers, plotting a point, drawing a
 * segment and filling a box. Expected and painted pixels are both turned into sorted lists of (x,
 * y) pairs, so a test fails on a missing pixel as well as on an extra one. Segments are compared
 * with hand-written lists, with a closed formula on random points, and with the exact line when
 * the ends lie off the screen. The tests also pin the side effects on the pen and the drawing
 * attribute, which change even when nothing is painted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "screen/Screen.h"
#include "support/CaseName.h"
#include "support/FakeDisplay.h"

namespace glimmer {
namespace {

using test::GraphicsScreen;
using Pixels = std::vector<std::pair<int, int>>;

// The scan runs row by row, but pairs compare by x first, hence the sort. Expected lists need the
// same order before they are compared.
Pixels pixelsOf(const Screen& screen, Attribute attribute) {
    Pixels found;
    for (int y = 0; y < kScreenHeightPx; ++y) {
        for (int x = 0; x < kScreenWidthPx; ++x) {
            if (screen.pixel(x, y) == attribute) {
                found.emplace_back(x, y);
            }
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

Pixels sorted(Pixels pixels) {
    std::sort(pixels.begin(), pixels.end());
    return pixels;
}

// drawSegment takes no colour, so plotPoint sets attribute 9 first. It plots at (700, 700), off
// the screen, and so leaves no pixel of its own in the result. Each call uses a new screen, which
// keeps segments from mixing.
Pixels segment(int x1, int y1, int x2, int y2) {
    GraphicsScreen g;
    g.screen.plotPoint(700, 700, 9);
    g.screen.drawSegment(static_cast<Coord>(x1), static_cast<Coord>(y1), static_cast<Coord>(x2),
                         static_cast<Coord>(y2));
    return pixelsOf(g.screen, 9);
}

// The number is cut to its low byte and then limited to 15: 256 gives 0, 266 gives 10, and -1
// becomes 255 and so 15.
TEST(ClampAttribute, LowByteAndFifteenAbove) {
    const std::pair<int, Attribute> cases[] = {{0, 0},   {6, 6},    {14, 14}, {15, 15},  {16, 15},
                                               {24, 15}, {255, 15}, {256, 0}, {266, 10}, {-1, 15}};
    for (const auto& [colour, attribute] : cases) {
        EXPECT_EQ(clampAttribute(colour), attribute) << "colour " << colour;
    }
}

TEST(PlotPoint, SetsThePixelTheAttributeAndThePen) {
    GraphicsScreen g;
    g.screen.plotPoint(301, 50, 24);
    EXPECT_EQ(g.screen.pixel(301, 50), 15);
    EXPECT_EQ(g.screen.drawingAttribute(), 15);
    g.screen.plotPoint(301, 50, 14);
    EXPECT_EQ(g.screen.pixel(301, 50), 14);
    EXPECT_EQ(g.screen.lastPoint(), (LastPoint{301, 50, 128, 128}));
}

TEST(PlotPoint, OffTheScreenMovesThePenOnly) {
    GraphicsScreen g;
    g.screen.plotPoint(700, 10, 10);
    EXPECT_TRUE(pixelsOf(g.screen, 10).empty());
    EXPECT_EQ(g.screen.lastPoint(), (LastPoint{700, 10, 128, 128}));
    EXPECT_EQ(g.screen.drawingAttribute(), 10);
}

struct SegmentCase {
    const char* name;
    int x1, y1, x2, y2;
    Pixels expected;
};

// The plain TEST cases with the same suite name don't use this fixture. The parameterized ones are
// registered under the Primitives prefix, so the two groups don't clash.
class DrawSegment : public testing::TestWithParam<SegmentCase> {};

TEST_P(DrawSegment, SetsExactlyThesePixels) {
    const SegmentCase& c = GetParam();
    EXPECT_EQ(segment(c.x1, c.y1, c.x2, c.y2), sorted(c.expected));
    // Swapping the ends must not change the pixels, so the stepping can't depend on the direction
    // of the call.
    EXPECT_EQ(segment(c.x2, c.y2, c.x1, c.y1), sorted(c.expected)) << "reversed";
}

// The minor coordinate steps once the exact line is a quarter pixel past the current one. From (0,
// 0) to (8, 1) the line reaches 2/8 at x = 2, so y is 1 from there on. In clippedHalfTowardsOther
// the line crosses x = 0 at y = 0.5, and the expected result is 1, towards the other end.
INSTANTIATE_TEST_SUITE_P(
    Primitives, DrawSegment,
    testing::Values(
        SegmentCase{"quarterStep",
                    0,
                    0,
                    8,
                    1,
                    {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}}},
        SegmentCase{"threeByOne", 0, 0, 3, 1, {{0, 0}, {1, 1}, {2, 1}, {3, 1}}},
        SegmentCase{"twoByOne", 0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}},
        SegmentCase{"oneByTwo", 0, 0, 1, 2, {{0, 0}, {1, 1}, {1, 2}}},
        SegmentCase{"eightByTwo",
                    0,
                    0,
                    8,
                    2,
                    {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 2}, {8, 2}}},
        SegmentCase{"singlePixel", 5, 5, 5, 5, {{5, 5}}},
        SegmentCase{
            "clippedLeft",
            -10,
            0,
            10,
            10,
            {{0, 5}, {1, 6}, {2, 6}, {3, 7}, {4, 7}, {5, 8}, {6, 8}, {7, 9}, {8, 9}, {9, 10}, {10, 10}}},
        SegmentCase{
            "clippedHalfTowardsOther",
            -10,
            0,
            10,
            1,
            {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}}},
        SegmentCase{"bothLeft", -10, 0, -1, 300, {}}, SegmentCase{"bothBelow", 0, 350, 639, 400, {}},
        SegmentCase{"verticalClipped", 3, -5, 3, 2, {{3, 0}, {3, 1}, {3, 2}}}),
    test::CaseName{});

TEST(DrawSegment, HorizontalRunAndExactDiagonals) {
    Pixels run;
    for (int x = 340; x <= 350; ++x) {
        run.emplace_back(x, 70);
    }
    // The run is built in ascending x, so it is already in the order segment returns. Both end
    // pixels belong to it, 11 in all.
    EXPECT_EQ(segment(350, 70, 340, 70), run);

    Pixels down;
    Pixels up;
    for (int j = 0; j <= 30; ++j) {
        down.emplace_back(320 + j, 40 + j);
        up.emplace_back(296 + j, 70 - j);
    }
    // set_intersection needs both ranges sorted by the same order.
    down = sorted(down);
    up = sorted(up);
    EXPECT_EQ(segment(320, 40, 350, 70), down);
    EXPECT_EQ(segment(296, 70, 326, 40), up);
    std::set<std::pair<int, int>> shared;
    std::set_intersection(down.begin(), down.end(), up.begin(), up.end(),
                          std::inserter(shared, shared.begin()));
    EXPECT_EQ(shared, (std::set<std::pair<int, int>>{{323, 43}}));
}

// The closed form the integer stepping must equal: the minor step comes at a quarter.
Pixels closedForm(int x1, int y1, int x2, int y2) {
    // Going left to right makes dx non-negative, so only y needs a sign.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const int dx = x2 - x1;
    const int dy = y2 - y1;
    const int a = std::abs(dy);
    const int s = dy >= 0 ? 1 : -1;
    Pixels pixels;
    // Must come first: for a single point dx and a are both 0, and the last branch would divide by
    // zero.
    if (dx == 0) {
        for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y) {
            pixels.emplace_back(x1, y);
        }
    } else if (a < dx) {
        for (int j = 0; j <= dx; ++j) {
            // Adding 3 * dx before dividing by 4 * dx rounds up from a quarter. With dx = 8 and a
            // = 2, j = 1 gives 32 / 32 = 1 and j = 5 gives 64 / 32 = 2.
            pixels.emplace_back(x1 + j, y1 + s * ((4 * a * j + 3 * dx) / (4 * dx)));
        }
    } else {
        // Exact diagonals land here too: with a equal to dx the quotient is j + 3/4, cut down to
        // j.
        for (int j = 0; j <= a; ++j) {
            pixels.emplace_back(x1 + (4 * dx * j + 3 * a) / (4 * a), y1 + s * j);
        }
    }
    return sorted(pixels);
}

TEST(DrawSegment, IntegerSteppingEqualsTheClosedForm) {
    const unsigned seed = 20261223U;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> x(0, kScreenWidthPx - 1);
    std::uniform_int_distribution<int> y(0, kScreenHeightPx - 1);
    for (int i = 0; i < 300; ++i) {
        const int x1 = x(random), y1 = y(random), x2 = x(random), y2 = y(random);
        // The message prints the points because uniform_int_distribution may give different
        // numbers in different standard libraries, even with the same seed.
        ASSERT_EQ(segment(x1, y1, x2, y2), closedForm(x1, y1, x2, y2))
            << "seed " << seed << " case " << i << ": (" << x1 << "," << y1 << ")-(" << x2 << "," << y2
            << ")";
    }
}

TEST(DrawSegment, ClippedSegmentStaysOnItsLine) {
    // The quarter step strays up to 3/4 pixel from the exact line, the edge rounding half a pixel.
    const unsigned seed = 7U;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> coord(-2000, 2000);
    for (int i = 0; i < 200; ++i) {
        const int x1 = coord(random), y1 = coord(random), x2 = coord(random), y2 = coord(random);
        for (const auto& [px, py] : segment(x1, y1, x2, y2)) {
            // The cross product divided by the longer side is the pixel's distance from the line,
            // measured along the minor axis. The limit 1.25 is the sum of the two errors above,
            // 0.75 + 0.5. A segment that misses the screen has no pixels and checks nothing.
            const double cross =
                static_cast<double>(x2 - x1) * (py - y1) - static_cast<double>(y2 - y1) * (px - x1);
            const double length = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
            ASSERT_LE(std::abs(cross) / length, 1.25)
                << "seed " << seed << " case " << i << " pixel " << px << "," << py;
        }
    }
}

struct BoxCase {
    const char* name;
    int x1, y1, x2, y2, colour;
    int left, top, right, bottom;  // painted; right < left when nothing
    Attribute attribute;
};

class FillBox : public testing::TestWithParam<BoxCase> {};

TEST_P(FillBox, PaintsTheClippedRectangleAndMovesThePen) {
    const BoxCase& c = GetParam();
    GraphicsScreen g;
    // Gives colour -1 something to select: fillBox then paints in the foreground attribute 9,
    // whereas clampAttribute turns -1 into 15.
    g.screen.setColours(9);
    g.screen.fillBox(static_cast<Coord>(c.x1), static_cast<Coord>(c.y1), static_cast<Coord>(c.x2),
                     static_cast<Coord>(c.y2), c.colour);
    Pixels expected;
    for (int y = c.top; y <= c.bottom; ++y) {
        for (int x = c.left; x <= c.right; ++x) {
            expected.emplace_back(x, y);
        }
    }
    EXPECT_EQ(pixelsOf(g.screen, c.attribute), sorted(expected));
    EXPECT_EQ(g.screen.drawingAttribute(), c.attribute);
    // The pen goes to the second corner as passed, neither clipped nor reordered: (300, 291) for
    // cornersSwapped and (5, 400) for clipped.
    EXPECT_EQ(g.screen.lastPoint(),
              (LastPoint{static_cast<Coord>(c.x2), static_cast<Coord>(c.y2), 128, 128}));
}

// whollyLeft gives an empty rectangle by setting right to -1, so the expected list stays empty
// while the attribute and pen must still change.
INSTANTIATE_TEST_SUITE_P(Primitives, FillBox,
                         testing::Values(BoxCase{"trunk", 300, 291, 340, 310, 6, 300, 291, 340, 310, 6},
                                         BoxCase{"cornersSwapped", 340, 310, 300, 291, 6, 300, 291, 340, 310,
                                                 6},
                                         BoxCase{"clipped", -10, 340, 5, 400, 2, 0, 340, 5, 349, 2},
                                         BoxCase{"whollyLeft", -20, 10, -5, 30, 4, 0, 0, -1, -1, 4},
                                         BoxCase{"foreground", 1, 1, 2, 2, -1, 1, 1, 2, 2, 9}),
                         test::CaseName{});

}  // namespace
}  // namespace glimmer
