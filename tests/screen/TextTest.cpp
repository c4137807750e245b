/*
 * Checks the text side of Screen: the glyphs of the character set, the cells they are drawn into,
 * wrapping and scrolling, control characters, and cursor placement. A cell read back from the
 * raster is compared with one built directly from the font, so a test covers shape, colour and
 * position together. Text goes in through moveCursor, setColours and printText, whose state stays
 * in the screen between calls, which is why most cases build a fresh GraphicsScreen. Rows 1 to 24
 * form the window that scrolls and clears; row 25 stays put unless text is printed there. The last
 * tests pin what text must leave alone and when the display is told of a change.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "screen/Font.h"
#include "screen/RuntimeError.h"
#include "screen/Screen.h"
#include "support/FakeDisplay.h"

namespace glimmer {
namespace {

using test::GraphicsScreen;

using test::raisedNumber;

// The highest bit of a row byte is the leftmost pixel, so x = 0 tests 0x80 and x = 7 tests 0x01.
bool pixelSet(const Glyph& g, int x, int y) {
    return (g[static_cast<std::size_t>(y)] & (0x80U >> x)) != 0U;
}

bool blank(const Glyph& g) {
    return std::all_of(g.begin(), g.end(), [](std::uint8_t row) { return row == 0; });
}

// The defaults are inside out, with left and top past the cell and right and bottom at -1, so the
// first ink pixel replaces all four. A blank glyph keeps them, and loops from left to right then
// run zero times.
struct Box {
    int left = kCellWidthPx;
    int top = kCellHeightPx;
    int right = -1;
    int bottom = -1;
};

Box inkBox(const Glyph& g) {
    Box box;
    for (int y = 0; y < kCellHeightPx; ++y) {
        for (int x = 0; x < kCellWidthPx; ++x) {
            if (pixelSet(g, x, y)) {
                box = Box{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
                          std::max(box.bottom, y)};
            }
        }
    }
    return box;
}

// Mirror symmetry about the middle of the glyph's own ink, since fonts seldom centre in 8 pixels.
bool symmetricBothWays(const Glyph& g) {
    // A blank glyph would pass as symmetric, because its box is inside out and the loops don't
    // run. Callers therefore check that the glyph isn't blank first.
    const Box box = inkBox(g);
    for (int y = box.top; y <= box.bottom; ++y) {
        for (int x = box.left; x <= box.right; ++x) {
            const bool here = pixelSet(g, x, y);
            // The mirror of x is left + right - x. With ink in columns 1 to 7, column 1 pairs with
            // 7 and column 4 with itself.
            if (here != pixelSet(g, box.left + box.right - x, y) ||
                here != pixelSet(g, x, box.top + box.bottom - y)) {
                return false;
            }
        }
    }
    return true;
}

// The screen's 112 attributes of cell (row, column), top row first.
std::vector<Attribute> cellPixels(const Screen& screen, int row, int column) {
    std::vector<Attribute> pixels;
    for (int y = 0; y < kCellHeightPx; ++y) {
        for (int x = 0; x < kCellWidthPx; ++x) {
            // Rows and columns count from 1, so cell (6, 40) starts at x = 39 * 8 = 312 and y = 5
            // * 14 = 70.
            pixels.push_back(screen.pixel((column - 1) * kCellWidthPx + x, (row - 1) * kCellHeightPx + y));
        }
    }
    return pixels;
}

// Pixels without ink are expected to be 0, not what was there before, because printing rewrites
// the whole cell. The order matches cellPixels, so the two lists can be compared directly.
std::vector<Attribute> expectedCell(std::uint8_t code, Attribute foreground) {
    std::vector<Attribute> pixels;
    for (int y = 0; y < kCellHeightPx; ++y) {
        for (int x = 0; x < kCellWidthPx; ++x) {
            pixels.push_back(pixelSet(glyph(code), x, y) ? foreground : Attribute{0});
        }
    }
    return pixels;
}

// Leaves the foreground set and the cursor after the character, and some tests go on printing from
// that state.
void print(Screen& screen, int row, int column, std::uint8_t code, int foreground) {
    screen.moveCursor(row, column);
    screen.setColours(foreground);
    screen.printText(charString(code));
}

// Every pixel a different pattern, so any shifted or cleared row shows.
void paintPattern(Screen& screen) {
    for (int y = 0; y < kScreenHeightPx; ++y) {
        for (int x = 0; x < kScreenWidthPx; x += 16) {
            // The attribute runs from 1 to 15 and is never 0, so a cleared row can't pass for a
            // painted one. It moves on by one with each line and repeats after 15, so a scroll by
            // the 14 lines of a text row changes every pixel it shifts.
            screen.fillBox(static_cast<Coord>(x), static_cast<Coord>(y), static_cast<Coord>(x + 15),
                           static_cast<Coord>(y), 1 + (x / 16 + y) % 15);
        }
    }
}

// lastY is included, so the range ends at the start of the line after it. Both raster calls must
// refer to the same vector, or the two iterators would not form a range.
std::vector<Attribute> pixelRows(const Screen& screen, int firstY, int lastY) {
    return {screen.raster().begin() + std::ptrdiff_t{firstY} * kScreenWidthPx,
            screen.raster().begin() + std::ptrdiff_t{lastY + 1} * kScreenWidthPx};
}

// --- The character set --------------------------------------------------------------------------

TEST(Font, TheAsteriskIsASymmetricStar) {
    const Glyph& asterisk = glyph(42);
    ASSERT_FALSE(blank(asterisk));
    EXPECT_TRUE(symmetricBothWays(asterisk));
    const Box box = inkBox(asterisk);
    // A difference of 4 means at least five columns of ink, which rules out a dot or a thin
    // stroke.
    EXPECT_GE(box.right - box.left, 4);
    EXPECT_GE(box.bottom - box.top, 4);
}

TEST(Font, CodeFifteenIsTheSunARingWithRays) {
    const Glyph& sun = glyph(15);
    ASSERT_FALSE(blank(sun));
    EXPECT_NE(sun, glyph(42));
    EXPECT_TRUE(symmetricBothWays(sun));
    const Box box = inkBox(sun);
    // Integer division picks the upper or left of two middle lines when the box has an even size.
    // The symmetry check before this covers the other one.
    const int middle = (box.top + box.bottom) / 2;
    const int centre = (box.left + box.right) / 2;
    EXPECT_FALSE(pixelSet(sun, centre, middle)) << "the ring has a hole";
    EXPECT_TRUE(pixelSet(sun, box.left, middle)) << "a ray reaches the left edge";
    EXPECT_TRUE(pixelSet(sun, centre, box.top)) << "a ray reaches the top";
}

TEST(Font, BlanksAndTheFullBlock) {
    for (const int code : {0, 32, 255}) {
        EXPECT_TRUE(blank(glyph(static_cast<std::uint8_t>(code)))) << "code " << code;
    }
    EXPECT_TRUE(
        std::all_of(glyph(219).begin(), glyph(219).end(), [](std::uint8_t row) { return row == 0xFF; }));
}

// A character missing from the console font, or mapped to another one's glyph, shows here.
TEST(Font, EveryOtherCodeHasItsOwnGlyph) {
    // Codes 0, 32 and 255 are blank and so equal to one another, which is why the range leaves out
    // both ends and skips 32. Comparing with lower codes only visits each pair once.
    for (int code = 1; code < 255; ++code) {
        if (code == 32) {
            continue;
        }
        const Glyph& mine = glyph(static_cast<std::uint8_t>(code));
        EXPECT_FALSE(blank(mine)) << "code " << code;
        for (int other = 1; other < code; ++other) {
            EXPECT_NE(mine, glyph(static_cast<std::uint8_t>(other))) << "codes " << other << " and " << code;
        }
    }
}

// --- Cells ---------------------------------------------------------------------------------------

struct CellCase {
    const char* name;
    std::uint8_t code;
    int foreground;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CellCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const CellCase& c, std::ostream* out) {
    *out << c.name;
}

class PrintedCell : public ::testing::TestWithParam<CellCase> {};

TEST_P(PrintedCell, RewritesAllItsPixelsAndNoOthers) {
    const CellCase& c = GetParam();
    GraphicsScreen g;
    g.screen.fillBox(0, 0, 639, 349, 3);
    g.screen.drawSegment(300, 60, 330, 90);
    // Takes a copy, since the raster itself changes with the next print.
    const std::vector<Attribute> before = g.screen.raster();
    print(g.screen, 6, 40, c.code, c.foreground);

    EXPECT_EQ(cellPixels(g.screen, 6, 40), expectedCell(c.code, static_cast<Attribute>(c.foreground)));
    for (int y = 0; y < kScreenHeightPx; ++y) {
        for (int x = 0; x < kScreenWidthPx; ++x) {
            // The bounds of cell (6, 40): 8 pixels from x = 312 and 14 from y = 70, both ends
            // included.
            const bool inCell = x >= 312 && x <= 319 && y >= 70 && y <= 83;
            if (!inCell) {
                ASSERT_EQ(g.screen.pixel(x, y), before[static_cast<std::size_t>(y * kScreenWidthPx + x)])
                    << "pixel (" << x << ", " << y << ") outside the cell";
            }
        }
    }
}

// With ink of attribute 0 or a blank glyph, the cell must end up entirely 0, which shows that the
// old attribute 3 is erased. CodeZero also shows that a zero character is printed as a cell and
// doesn't end the text.
INSTANTIATE_TEST_SUITE_P(Text, PrintedCell,
                         ::testing::Values(CellCase{"Asterisk", 42, 12}, CellCase{"Sun", 15, 2},
                                           CellCase{"FullBlock", 219, 9}, CellCase{"Space", 32, 15},
                                           CellCase{"InkOfAttributeZero", 42, 0},
                                           CellCase{"CodeZero", 0, 15}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Text, TheSunInAttributeTwoLeavesNothingOfTheAsterisk) {
    GraphicsScreen g;
    print(g.screen, 10, 30, 42, 12);
    print(g.screen, 10, 30, 15, 2);
    EXPECT_EQ(cellPixels(g.screen, 10, 30), expectedCell(15, 2));
}

struct GeometryCase {
    int row;
    int column;
    int left;
    int top;
};

TEST(Text, CellsSitOnTheEightByFourteenGrid) {
    const GeometryCase cases[] = {{1, 1, 0, 0}, {6, 40, 312, 70}, {20, 56, 440, 266}, {25, 80, 632, 336}};
    for (const GeometryCase& c : cases) {
        GraphicsScreen g;
        // Drops whatever building the screen marked as changed, so dirty() afterwards describes
        // the printed cell alone.
        g.screen.takeDirty();
        print(g.screen, c.row, c.column, 219, 7);
        const DirtyRect cell{c.left, c.top, c.left + 7, c.top + 13};
        EXPECT_EQ(g.screen.dirty(), cell) << "row " << c.row << " column " << c.column;
        const auto lit = std::count(g.screen.raster().begin(), g.screen.raster().end(), Attribute{7});
        // The full block lights 8 * 14 = 112 pixels, and nothing else on the new screen has
        // attribute 7.
        EXPECT_EQ(lit, 112);
        EXPECT_EQ(g.screen.pixel(c.left, c.top), 7);
        EXPECT_EQ(g.screen.pixel(c.left + 7, c.top + 13), 7);
        EXPECT_EQ(g.screen.textCursor(), (TextCursor{c.row, c.column + 1}));
    }
}

// --- Wrapping and scrolling ----------------------------------------------------------------------

struct WrapCase {
    int row;
    int nextRow;  // where the character after the one in column 80 lands
};

// After a character in column 80 the cursor rests in column 81 and the row changes only when the
// next character comes. From row 24 the window scrolls instead, so that character lands in row 24
// again; from row 25 it goes to row 24 too.
TEST(Text, AfterColumnEightyTheNextCharacterStartsTheNextRow) {
    const WrapCase cases[] = {{1, 2}, {10, 11}, {23, 24}, {24, 24}, {25, 24}};
    for (const WrapCase& c : cases) {
        GraphicsScreen g;
        print(g.screen, c.row, 80, 219, 9);
        EXPECT_EQ(g.screen.textCursor(), (TextCursor{c.row, 81})) << "row " << c.row;
        g.screen.printText(charString(42));
        EXPECT_EQ(cellPixels(g.screen, c.nextRow, 1), expectedCell(42, 9)) << "row " << c.row;
        EXPECT_EQ(g.screen.textCursor(), (TextCursor{c.nextRow, 2})) << "row " << c.row;
    }
}

TEST(Text, ATextLongerThanTheRoomLeftStartsOnANewRow) {
    GraphicsScreen g;
    g.screen.moveCursor(5, 79);
    g.screen.printText("AB");
    EXPECT_EQ(g.screen.textCursor(), (TextCursor{5, 81})) << "two characters fit in columns 79 and 80";
    EXPECT_EQ(cellPixels(g.screen, 5, 80), expectedCell('B', 15));

    g.screen.moveCursor(7, 80);
    // Only column 80 is free for two characters, so the whole text moves to row 8 instead of being
    // split, and column 80 stays blank.
    g.screen.printText("CD");
    EXPECT_EQ(cellPixels(g.screen, 8, 1), expectedCell('C', 15));
    EXPECT_EQ(cellPixels(g.screen, 8, 2), expectedCell('D', 15));
    EXPECT_EQ(cellPixels(g.screen, 7, 80), expectedCell(' ', 15));
    EXPECT_EQ(g.screen.textCursor(), (TextCursor{8, 3}));
}

TEST(Text, ALongTextFromColumnOneWrapsWithoutAnEmptyRow) {
    GraphicsScreen g;
    // 100 characters don't fit in 80 columns either, but from column 1 a new row would gain
    // nothing. They split into 80 and 20, which leaves the cursor at column 21 of row 2.
    g.screen.printText(std::string(100, 'x'));
    EXPECT_EQ(cellPixels(g.screen, 1, 1), expectedCell('x', 15));
    EXPECT_EQ(cellPixels(g.screen, 2, 20), expectedCell('x', 15));
    EXPECT_EQ(g.screen.textCursor(), (TextCursor{2, 21}));
}

TEST(Text, ALineEndFromRowTwentyFourOrTwentyFiveScrollsTheWindowOnly) {
    for (const int row : {24, 25}) {
        GraphicsScreen g;
        paintPattern(g.screen);
        const std::vector<Attribute> window = pixelRows(g.screen, 14, 335);
        const std::vector<Attribute> rowTwentyFive = pixelRows(g.screen, 336, 349);
        g.screen.moveCursor(row, 33);
        g.screen.printText("\n");

        EXPECT_EQ(pixelRows(g.screen, 0, 321), window) << "from row " << row;
        EXPECT_EQ(pixelRows(g.screen, 322, 335), std::vector<Attribute>(std::size_t{14} * kScreenWidthPx, 0))
            << "from row " << row;
        EXPECT_EQ(pixelRows(g.screen, 336, 349), rowTwentyFive) << "from row " << row;
        EXPECT_EQ(g.screen.textCursor(), (TextCursor{24, 1})) << "from row " << row;
    }
}

TEST(Text, LineEndsAboveRowTwentyFourMoveTheCursorOnly) {
    GraphicsScreen g;
    paintPattern(g.screen);
    const std::vector<Attribute> before = g.screen.raster();
    g.screen.moveCursor(1, 50);
    // A carriage return alone ends a line. From row 1, 23 of them reach row 24, and one more would
    // scroll.
    g.screen.printText(std::string(23, '\r'));
    EXPECT_EQ(g.screen.textCursor(), (TextCursor{24, 1}));
    EXPECT_EQ(g.screen.raster(), before);
}

// The pending wrap is carried out first, moving from row 3 to row 4, and the line feed then moves
// on to row 5.
TEST(Text, ALineEndCharacterInColumnEightyOneEndsTwoLines) {
    GraphicsScreen g;
    print(g.screen, 3, 80, 42, 15);
    g.screen.printText("\n");
    EXPECT_EQ(g.screen.textCursor(), (TextCursor{5, 1}));
}

// --- Controls ------------------------------------------------------------------------------------

struct ControlCase {
    const char* name;
    TextCursor start;
    std::string text;
    TextCursor end;
    int bells;
};

void PrintTo(const ControlCase& c, std::ostream* out) {
    *out << c.name;
}

class TextControl : public ::testing::TestWithParam<ControlCase> {};

// The pattern has no attribute 0, so even a space written by mistake would change the raster.
TEST_P(TextControl, MovesTheCursorAndDrawsNothing) {
    const ControlCase& c = GetParam();
    GraphicsScreen g;
    paintPattern(g.screen);
    const std::vector<Attribute> before = g.screen.raster();
    g.screen.moveCursor(c.start.row, c.start.column);
    g.screen.printText(c.text);
    EXPECT_EQ(g.screen.textCursor(), c.end);
    EXPECT_EQ(g.display.bells, c.bells);
    EXPECT_EQ(g.screen.raster(), before);
}

// The cursor keys stop at the edges and don't wrap or scroll. Down stops in row 24, yet leaves a
// cursor already in row 25 where it is, while up from row 25 enters the window. In ManyLeftMoves
// nine of the 20 steps reach column 1 and the rest do nothing.
INSTANTIATE_TEST_SUITE_P(
    Text, TextControl,
    ::testing::Values(ControlCase{"Bell", {5, 10}, "\a", {5, 10}, 1},
                      ControlCase{"TwoBells", {5, 10}, "\a\a", {5, 10}, 2},
                      ControlCase{"LineFeed", {5, 10}, "\n", {6, 1}, 0},
                      ControlCase{"CarriageReturn", {5, 10}, "\r", {6, 1}, 0},
                      ControlCase{"Home", {17, 44}, "\v", {1, 1}, 0},
                      ControlCase{"Right", {5, 10}, "\x1C", {5, 11}, 0},
                      ControlCase{"RightStopsAtColumnEighty", {5, 80}, "\x1C", {5, 80}, 0},
                      ControlCase{"Left", {5, 10}, "\x1D", {5, 9}, 0},
                      ControlCase{"LeftStopsAtColumnOne", {5, 1}, "\x1D", {5, 1}, 0},
                      ControlCase{"Up", {5, 10}, "\x1E", {4, 10}, 0},
                      ControlCase{"UpStopsAtRowOne", {1, 10}, "\x1E", {1, 10}, 0},
                      ControlCase{"UpFromRowTwentyFive", {25, 10}, "\x1E", {24, 10}, 0},
                      ControlCase{"Down", {5, 10}, "\x1F", {6, 10}, 0},
                      ControlCase{"DownStopsAtRowTwentyFourWithoutScrolling", {24, 10}, "\x1F", {24, 10}, 0},
                      ControlCase{"DownStaysInRowTwentyFive", {25, 10}, "\x1F", {25, 10}, 0},
                      ControlCase{"ManyLeftMoves", {5, 10}, std::string(20, '\x1D'), {5, 1}, 0}),
    [](const auto& test) { return std::string(test.param.name); });

struct TabCase {
    int column;
    int end;
};

// A tab on a stop moves a full eight columns, so 9 goes to 17, and from 73 or 80 it ends in column
// 81 without wrapping.
TEST(Text, TabWritesSpacesToTheNextColumnOfEightKPlusOne) {
    const TabCase cases[] = {{1, 9}, {2, 9}, {8, 9}, {9, 17}, {73, 81}, {80, 81}};
    for (const TabCase& c : cases) {
        GraphicsScreen g;
        g.screen.fillBox(0, 0, 639, 349, 6);
        g.screen.moveCursor(3, c.column);
        g.screen.printText("\t");
        EXPECT_EQ(g.screen.textCursor(), (TextCursor{3, c.end})) << "from column " << c.column;
        for (int column = 1; column <= kTextColumns; ++column) {
            // The columns passed over must turn to 0 and the others keep the 6 of the fill, which
            // shows that a tab prints spaces and doesn't just move the cursor.
            const bool spaced = column >= c.column && column < c.end;
            const Attribute shown = spaced ? 0 : 6;
            EXPECT_EQ(cellPixels(g.screen, 3, column), std::vector<Attribute>(112, shown))
                << "from column " << c.column << ", column " << column;
        }
    }
}

TEST(Text, FormFeedClearsTheWindowButNotRowTwentyFive) {
    GraphicsScreen g;
    paintPattern(g.screen);
    const std::vector<Attribute> rowTwentyFive = pixelRows(g.screen, 336, 349);
    g.screen.moveCursor(12, 12);
    g.screen.printText("\f");
    EXPECT_EQ(pixelRows(g.screen, 0, 335), std::vector<Attribute>(std::size_t{336} * kScreenWidthPx, 0));
    EXPECT_EQ(pixelRows(g.screen, 336, 349), rowTwentyFive);
    EXPECT_EQ(g.screen.textCursor(), (TextCursor{1, 1}));
}

TEST(Text, TheOtherCodesBelowThirtyTwoAreDrawn) {
    // Codes such as 8 and 27, backspace and escape in ASCII, have no control effect here: they
    // print their glyph and advance one column.
    for (const int code : {1, 8, 14, 15, 27}) {
        GraphicsScreen g;
        print(g.screen, 4, 4, static_cast<std::uint8_t>(code), 11);
        EXPECT_EQ(cellPixels(g.screen, 4, 4), expectedCell(static_cast<std::uint8_t>(code), 11))
            << "code " << code;
        EXPECT_EQ(g.screen.textCursor(), (TextCursor{4, 5})) << "code " << code;
    }
}

// --- The cursor and character strings --------------------------------------------------------------

struct MoveCase {
    // An empty optional stands for an omitted coordinate, which keeps its current value. The other
    // one is still checked, so an omitted row with column 81 is refused.
    std::optional<int> row;
    std::optional<int> column;
    bool accepted;
};

TEST(Text, MoveCursorTakesRowsOneToTwentyFiveAndColumnsOneToEighty) {
    const MoveCase cases[] = {
        {0, 10, false},          {26, 10, false},           {10, 0, false},
        {10, 81, false},         {-1, 10, false},           {256, 10, false},
        {10, -1, false},         {10, 256, false},          {25, 1, true},
        {1, 80, true},           {std::nullopt, 81, false}, {26, std::nullopt, false},
        {std::nullopt, 7, true}, {19, std::nullopt, true},  {std::nullopt, std::nullopt, true},
    };
    for (const MoveCase& c : cases) {
        GraphicsScreen g;
        // Starts from a known place, so the test can tell a refused move, which must leave both
        // coordinates alone, from one that was half done.
        g.screen.moveCursor(12, 34);
        // Gives the number of the error raised, or 0 when the call goes through.
        const int raised = raisedNumber([&] { g.screen.moveCursor(c.row, c.column); });
        const std::string label = "row " + (c.row ? std::to_string(*c.row) : "-") + " column " +
                                  (c.column ? std::to_string(*c.column) : "-");
        if (c.accepted) {
            EXPECT_EQ(raised, 0) << label;
            EXPECT_EQ(g.screen.textCursor(), (TextCursor{c.row.value_or(12), c.column.value_or(34)}))
                << label;
        } else {
            EXPECT_EQ(raised, 5) << label;
            EXPECT_EQ(g.screen.textCursor(), (TextCursor{12, 34})) << label;
        }
    }
}

// Column 81 can't be asked for, as the test above shows, but it can be the current column after
// printing in column 80. Leaving the column out must keep it and not raise an error.
TEST(Text, AnOmittedCoordinateKeepsEvenColumnEightyOne) {
    GraphicsScreen g;
    print(g.screen, 9, 80, 42, 15);
    g.screen.moveCursor(4, std::nullopt);
    EXPECT_EQ(g.screen.textCursor(), (TextCursor{4, 81}));
}

TEST(Text, CharStringTakesCodesZeroToTwoFiftyFive) {
    // The length is given explicitly because a literal "\0" converted to a string would stop at
    // the zero and be empty.
    EXPECT_EQ(charString(0), std::string(1, '\0'));
    EXPECT_EQ(charString(255), std::string(1, '\xFF'));
    EXPECT_EQ(raisedNumber([] { charString(256); }), 5);
    EXPECT_EQ(raisedNumber([] { charString(-1); }), 5);
}

// --- What text leaves alone ----------------------------------------------------------------------

TEST(Text, AnEmptyTextChangesNothing) {
    GraphicsScreen g;
    paintPattern(g.screen);
    // Leaves the cursor in column 81, so the test also shows that an empty text doesn't carry out
    // the pending wrap.
    print(g.screen, 7, 80, 42, 15);
    g.screen.takeDirty();
    const std::vector<Attribute> before = g.screen.raster();
    const int notices = g.display.changeNotices;
    g.screen.printText("");
    EXPECT_EQ(g.screen.raster(), before);
    EXPECT_EQ(g.screen.textCursor(), (TextCursor{7, 81}));
    EXPECT_TRUE(g.screen.dirty().empty());
    EXPECT_EQ(g.display.changeNotices, notices);
}

TEST(Text, TextNeverTouchesThePenTheAttributesOrThePalette) {
    GraphicsScreen g;
    g.screen.setColours(10, 2);
    // plotPoint changes the drawing attribute to 4 but leaves the foreground at 10, so the checks
    // below can tell the two apart.
    g.screen.plotPoint(17, 23, 4);
    const LastPoint pen = g.screen.lastPoint();
    const Palette palette = g.screen.palette();
    const std::uint32_t version = g.screen.paletteVersion();

    g.screen.moveCursor(24, 75);
    // Mixes plain text, a tab, a bell, a clear, cursor moves and line ends, and then wraps over
    // several rows, so that many paths through printText run before the checks.
    g.screen.printText(std::string("text\t\a\f\x1C\x1F\v\r\n") + std::string(200, '*') + charString(15));
    // Includes a refused move. raisedNumber catches the error, so the test goes on to the checks.
    raisedNumber([&] { g.screen.moveCursor(0, 0); });

    EXPECT_EQ(g.screen.lastPoint(), pen);
    EXPECT_EQ(g.screen.drawingAttribute(), 4);
    EXPECT_EQ(g.screen.foregroundAttribute(), 10);
    EXPECT_EQ(g.screen.palette(), palette);
    EXPECT_EQ(g.screen.paletteVersion(), version);
}

struct NoticeCase {
    const char* name;
    std::string text;
    int notices;
};

// The notice comes once per call, not per character or scroll: even thousands of characters with
// line ends and a clear give one. Text that only moves the cursor gives none.
TEST(Text, PrintTextTellsTheDisplayOnceWhenItChangedPixels) {
    const NoticeCase cases[] = {
        {"one character", "*", 1},
        {"scrolling text", std::string(300, '#') + "\n\n\t\f" + std::string(2000, '+'), 1},
        {"cursor moves only", "\x1C\x1D\r\v", 0},
    };
    for (const NoticeCase& c : cases) {
        GraphicsScreen g;
        g.screen.moveCursor(20, 1);
        // Counts from here, so notices sent while the screen was being set up don't matter.
        const int before = g.display.changeNotices;
        g.screen.printText(c.text);
        EXPECT_EQ(g.display.changeNotices - before, c.notices) << c.name;
    }
}

TEST(Text, MoveCursorDoesNotTellTheDisplay) {
    GraphicsScreen g;
    const int before = g.display.changeNotices;
    g.screen.moveCursor(3, 4);
    EXPECT_EQ(g.display.changeNotices, before);
}

}  // namespace
}  // namespace glimmer
