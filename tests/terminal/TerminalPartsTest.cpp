// The pieces of the terminal display on their own: where the picture goes, what the terminal's
// answers mean, which cells a change touches, and that each painter's bytes decode to the picture.

#include <gtest/gtest.h>

#include <chafa.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "PictureCheck.h"
#include "TerminalModel.h"
#include "platform/terminal/ChangedCells.h"
#include "platform/terminal/KittyPainter.h"
#include "platform/terminal/SixelPainter.h"
#include "platform/terminal/SymbolPainter.h"
#include "platform/terminal/TerminalPictureLayout.h"
#include "platform/terminal/TerminalProbe.h"
#include "platform/terminal/TerminalProtocols.h"
#include "support/CaseName.h"
#include "support/FakeDisplay.h"

namespace glimmer {
namespace {

using test::TerminalModel;

// --- Layout --------------------------------------------------------------------------------------

struct LayoutCase {
    std::string name;
    // Columns and rows, then the width and height of a cell in pixels, 0 where the terminal has
    // not told them. The two numbers some cases add are the largest image the terminal takes, in
    // pixels.
    TerminalSize terminal;
    // Picks the function under test: symbolLayout when true, pixelLayout when false.
    bool symbols;
    // First column and row, size in cells, size in samples, then the size of a cell in samples. An
    // empty layout {} is the answer where the picture has no room or the cell size a pixel layout
    // needs is unknown.
    PictureLayout expected;
};

class PictureLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// One body serves both layout functions. The whole layout is compared, so a picture of the right
// size in the wrong place fails as well. The 8 is the number of samples across and down one symbol
// cell: 61 columns give 488 samples.
TEST_P(PictureLayoutTest, KeepsTheShapeCentredAboveTheLastRow) {
    const LayoutCase& c = GetParam();
    const PictureLayout layout = c.symbols ? symbolLayout(c.terminal, 8) : pixelLayout(c.terminal);
    EXPECT_EQ(layout, c.expected);
}

// PixelsWiderThanHigh: 30 rows less the last leave 29 x 20 = 580 pixels, the largest 4:3 picture
// within them is 772 x 579, it takes 78 columns, and (80 - 78) / 2 puts it in column 1.
// SymbolsClassicTerminal: with no cell size told, a cell counts as twice as high as wide, so 23
// rows ask for 23 x 2 x 4 / 3 = 61.3, that is 61 columns, starting at (80 - 61) / 2 = 9.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PictureLayoutTest,
    ::testing::Values(
        LayoutCase{"Pixels640x480Exactly", {64, 25, 10, 20}, false, {0, 0, 64, 24, 640, 480, 10, 20}},
        LayoutCase{"PixelsWiderThanHigh", {80, 30, 10, 20}, false, {1, 0, 78, 29, 772, 579, 10, 20}},
        LayoutCase{"PixelsHigherThanWide", {40, 60, 10, 20}, false, {0, 22, 40, 15, 400, 300, 10, 20}},
        LayoutCase{"PixelsWithinTheImageLimit",
                   {160, 50, 10, 20, 1000, 1000},
                   false,
                   {30, 5, 100, 38, 1000, 750, 10, 20}},
        LayoutCase{"PixelsCellSizeUnknown", {80, 24, 0, 0}, false, {}},
        LayoutCase{"PixelsOneByOne", {1, 1, 10, 20}, false, {}},
        LayoutCase{"PixelsTwoRows", {1, 2, 10, 20}, false, {0, 0, 1, 1, 8, 6, 10, 20}},
        LayoutCase{"SymbolsClassicTerminal", {80, 24, 0, 0}, true, {9, 0, 61, 23, 488, 184, 8, 8}},
        LayoutCase{"SymbolsMeasuredCells", {200, 50, 9, 18}, true, {34, 0, 131, 49, 1048, 392, 8, 8}},
        LayoutCase{"SymbolsNarrowTerminal", {20, 40, 0, 0}, true, {0, 16, 19, 7, 152, 56, 8, 8}},
        LayoutCase{"SymbolsOneByOne", {1, 1, 0, 0}, true, {}},
        LayoutCase{"SymbolsTwoByTwo", {2, 2, 0, 0}, true, {}},
        LayoutCase{"SymbolsFourByTwo", {4, 2, 0, 0}, true, {0, 0, 3, 1, 24, 8, 8, 8}}),
    test::CaseName{});

// Checks the sampler by geometry and not against a table, over heights from a single sample row to
// far more samples than raster rows, so both shrinking and stretching are covered.
TEST(PictureSampler, EverySampleShowsTheNearestRasterPixel) {
    for (const int height : {1, 7, 175, 349, 350, 351, 480, 1000}) {
        // The cells do not matter here, only the size in samples. The added 1 keeps the width off
        // an exact 4:3, so the two axes scale by slightly different factors: height 480 gives
        // width 641.
        const PictureLayout layout{0, 0, 1, 1, height * 4 / 3 + 1, height, 1, 1};
        const PictureSampler sampler(layout);
        for (int y = 0; y < height; ++y) {
            // The middle of the sample, carried over to raster coordinates. Raster pixel n reaches
            // from n to n + 1 with its middle at n + 0.5, so a distance of at most 0.5 means that
            // the sample's middle lies in the chosen pixel or on its edge.
            const double centre = (y + 0.5) * kScreenHeightPx / height;
            EXPECT_LE(std::abs(centre - (sampler.rasterY(y) + 0.5)), 0.5)
                << "height " << height << " row " << y;
        }
        // The same rule across, which needs its own loop because the width has its own scale.
        for (int x = 0; x < layout.widthPx; ++x) {
            const double centre = (x + 0.5) * kScreenWidthPx / layout.widthPx;
            EXPECT_LE(std::abs(centre - (sampler.rasterX(x) + 0.5)), 0.5)
                << "width " << layout.widthPx << " column " << x;
        }
    }
}

// --- Answers -------------------------------------------------------------------------------------

struct AnswerCase {
    std::string name;
    // The raw bytes of one reply, escape and terminator included.
    std::string reply;
    // An empty {} here says that the reply must leave everything as it was: refused, garbled, out
    // of range or not a reply to a question that was asked.
    TerminalAnswers expected;
};

class TerminalAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

// Each reply goes into fresh answers and the whole struct is compared, so a reply that sets a
// field it has no business with fails just like one that is not understood.
TEST_P(TerminalAnswerTest, ReadsWhatTheTerminalCanShow) {
    TerminalAnswers answers;
    takeAnswer(GetParam().reply, answers);
    EXPECT_EQ(answers, GetParam().expected);
}

// Width comes first here, while the reply names the height first: "4;480;640t" is expected as
// withTextArea(640, 480). Swapping the two would go unnoticed only with a square area.
TerminalAnswers withTextArea(int widthPx, int heightPx) {
    TerminalAnswers answers;
    answers.textAreaWidthPx = widthPx;
    answers.textAreaHeightPx = heightPx;
    return answers;
}

// Unlike the text area, the sixel geometry reply gives the width first. The cases hold 1000 both
// ways, so they do not tell the order apart.
TerminalAnswers withImageLimit(int widthPx, int heightPx) {
    TerminalAnswers answers;
    answers.mostImageWidthPx = widthPx;
    answers.mostImageHeightPx = heightPx;
    return answers;
}

// Device attributes count as answered even when they promise nothing. The sixel flag comes from a
// parameter 4 after the first one: "?62;4;9;22c" sets it, while in "?4;6c" the 4 is the terminal's
// class and does not. A cell size of 0 x 0 stands for none told.
TerminalAnswers answered(bool deviceAttributes, bool kittyGraphics, bool sixel, int cellWidthPx,
                         int cellHeightPx) {
    TerminalAnswers answers;
    answers.deviceAttributes = deviceAttributes;
    answers.kittyGraphics = kittyGraphics;
    answers.sixel = sixel;
    answers.cellWidthPx = cellWidthPx;
    answers.cellHeightPx = cellHeightPx;
    return answers;
}

// Kind -1, an empty version and column 0 each stand for no answer, so a case can fill in one of
// the three and leave the others silent.
TerminalAnswers withSelf(int kind, std::string version, int columnAfterSymbol) {
    TerminalAnswers answers;
    answers.terminalKind = kind;
    answers.version = std::move(version);
    answers.columnAfterSymbol = columnAfterSymbol;
    return answers;
}

TerminalAnswers with256Colours() {
    TerminalAnswers answers;
    answers.colours256 = true;
    return answers;
}

// Sets the colour and its bit in colours16Told, which tells a colour the terminal gave from one
// never told: index 3 sets bit 3, the value 8. The index must be 0 to 15 to fit the array and the
// 16 bits. Each primary is scaled by its own number of digits, so "ff/5/000" is {255, 85, 0}: 5 of
// 15 is 85 of 255.
TerminalAnswers withColour(int index, Rgb colour) {
    TerminalAnswers answers;
    answers.colours16[static_cast<std::size_t>(index)] = colour;
    answers.colours16Told = static_cast<std::uint16_t>(1U << static_cast<unsigned>(index));
    return answers;
}

// The replies as real terminals write them, and hostile ones: a size no terminal has is no answer.
INSTANTIATE_TEST_SUITE_P(
    Replies, TerminalAnswerTest,
    ::testing::Values(
        AnswerCase{"KittyGraphics", "\x1b_Gi=31;OK\x1b\\", answered(false, true, false, 0, 0)},
        AnswerCase{"KittyRefusal", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\", {}},
        AnswerCase{"KittyAnswerToAnotherImage", "\x1b_Gi=7;OK\x1b\\", {}},
        AnswerCase{"SixelTerminal", "\x1b[?62;4;9;22c", answered(true, false, true, 0, 0)},
        AnswerCase{"PlainTerminal", "\x1b[?1;2c", answered(true, false, false, 0, 0)},
        AnswerCase{"KittyAttributesEndEmpty", "\x1b[?62;c", answered(true, false, false, 0, 0)},
        AnswerCase{"EmptyParameterBeforeSixel", "\x1b[?62;;4c", answered(true, false, true, 0, 0)},
        AnswerCase{"ClassFourIsNoSixel", "\x1b[?4;6c", answered(true, false, false, 0, 0)},
        AnswerCase{"CellSize", "\x1b[6;20;10t", answered(false, false, false, 10, 20)},
        AnswerCase{"CellSizeOfNothing", "\x1b[6;0;0t", {}},
        AnswerCase{"CellSizeNoTerminalHas", "\x1b[6;20;100000000t", {}},
        AnswerCase{"CellSizeBeyondInt", "\x1b[6;20;99999999999t", {}},
        AnswerCase{"TextArea", "\x1b[4;480;640t", withTextArea(640, 480)},
        AnswerCase{"TextAreaNoScreenHas", "\x1b[4;480;65536t", {}},
        AnswerCase{"SixelGeometry", "\x1b[?2;0;1000;1000S", withImageLimit(1000, 1000)},
        AnswerCase{"SixelGeometryRefused", "\x1b[?2;3;0S", {}},
        AnswerCase{"SixelGeometryNoScreenHas", "\x1b[?2;0;1000;2147483647S", {}},
        AnswerCase{"ColourRegistersAreNoGeometry", "\x1b[?1;0;256S", {}},
        AnswerCase{"Colour255", "\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\", with256Colours()},
        AnswerCase{"Colour255EndedByBel", "\x1b]4;255;rgb:ee/ee/ee\a", with256Colours()},
        AnswerCase{"Colour3", "\x1b]4;3;rgb:cdcd/0000/0000\x1b\\", withColour(3, {205, 0, 0})},
        AnswerCase{"Colour9InFewDigits", "\x1b]4;9;rgb:ff/5/000\a", withColour(9, {255, 85, 0})},
        AnswerCase{"Colour15AsKonsoleEndsIt", "\x1b]4;15;rgb:ffff/ffff/ffff\a",
                   withColour(15, {255, 255, 255})},
        AnswerCase{"ColourEchoed", "\x1b]4;3;?\x1b\\", {}},
        AnswerCase{"ColourGarbled", "\x1b]4;3;rgb:cd/zz/00\x1b\\", {}},
        AnswerCase{"ColourTooPrecise", "\x1b]4;3;rgb:cdcdc/0/0\x1b\\", {}},
        AnswerCase{"ColourPrimaryMissing", "\x1b]4;3;rgb:cd/00\x1b\\", {}},
        AnswerCase{"ColourBeyondTheFirst16", "\x1b]4;100;rgb:cd/00/00\x1b\\", {}},
        AnswerCase{"GarbledAttributes", "\x1b[?62;x4c", {}},
        AnswerCase{"CursorPlace", "\x1b[1;2R", withSelf(-1, "", 2)},
        AnswerCase{"CursorPlaceOfOneNumber", "\x1b[2R", {}},
        AnswerCase{"SecondaryAttributes", "\x1b[>41;379;0c", withSelf(41, "", 0)},
        AnswerCase{"Version", "\x1bP>|XTerm(379)\x1b\\", withSelf(-1, "XTerm(379)", 0)},
        AnswerCase{"VersionWithAControl", "\x1bP>|a\x1b]0;b\x1b\\", {}},
        AnswerCase{"VersionUnended", "\x1bP>|XTerm(379)", {}}),
    test::CaseName{});

// Auto is tried with each mix of abilities, then forced choices are set against answers that would
// lead elsewhere.
TEST(ChooseRendering, SixelThenKittyThenSymbolsUnlessForced) {
    // Able to do both, so it shows which of the two Auto prefers; the next two leave out one
    // ability each.
    const TerminalAnswers both = answered(true, true, true, 10, 20);  // Konsole
    const TerminalAnswers kitty = answered(true, true, false, 10, 20);
    const TerminalAnswers sixel = answered(true, false, true, 10, 20);
    const TerminalAnswers plain = answered(true, false, false, 0, 0);
    EXPECT_EQ(chooseRendering(TerminalChoice::Auto, both, true), Rendering::Sixel);
    EXPECT_EQ(chooseRendering(TerminalChoice::Auto, kitty, true), Rendering::Kitty);
    EXPECT_EQ(chooseRendering(TerminalChoice::Auto, sixel, true), Rendering::Sixel);
    // The same answers as in the first check, but with the last argument false: Auto then falls
    // back to symbols whatever the terminal can draw.
    EXPECT_EQ(chooseRendering(TerminalChoice::Auto, both, false), Rendering::Symbols);
    EXPECT_EQ(chooseRendering(TerminalChoice::Auto, plain, true), Rendering::Symbols);
    // A forced rendering wins over the preferred one, and below also over answers that do not
    // offer it at all: Sixel on a terminal that told only of kitty graphics, Kitty on one that
    // told of neither.
    EXPECT_EQ(chooseRendering(TerminalChoice{Rendering::Kitty}, both, true), Rendering::Kitty);
    EXPECT_EQ(chooseRendering(TerminalChoice{Rendering::Sixel}, kitty, true), Rendering::Sixel);
    EXPECT_EQ(chooseRendering(TerminalChoice{Rendering::Kitty}, plain, false), Rendering::Kitty);
    EXPECT_EQ(chooseRendering(TerminalChoice{Rendering::Symbols}, both, true), Rendering::Symbols);
}

// What the terminals of the emulator cases said of themselves, and whether each put the window
// title back; the symbol's width as each answered it.
struct SelfCase {
    std::string name;
    // Kind, version and the column the cursor stood in after the test symbol. Starting from column
    // 1, a symbol one cell wide leaves it in column 2 and a double-width one in column 3.
    TerminalAnswers answers;
    // The terminal type name, which settles cases that the answers leave open.
    std::string term;
    bool putsTitleBack;
    bool utf8Symbols;
};

class TerminalSelfTest : public ::testing::TestWithParam<SelfCase> {};

// Both decisions take the answers and the type name together, since neither is enough alone: kind
// 0 puts the title back as "alacritty" but not as "xterm-256color", and kind 1 is shared by kitty
// and Konsole.
TEST_P(TerminalSelfTest, TheTitleIsSetOnlyWhereItComesBack) {
    const SelfCase& c = GetParam();
    EXPECT_EQ(putsTitleBack(c.answers, c.term), c.putsTitleBack);
    EXPECT_EQ(showsUtf8Symbols(c.answers, c.term), c.utf8Symbols);
}

// Silence is read differently by the two decisions. SilentTerminal, of type "xterm", gets no
// title, since nothing says that it would come back, yet it gets UTF-8 symbols; EtermUnanswered is
// just as silent, but its type name rules the symbols out. WideBlock shows that the two are
// independent: its title comes back, while column 3 rules out the symbols.
INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalSelfTest,
    ::testing::Values(SelfCase{"Xterm", withSelf(41, "XTerm(379)", 2), "xterm", true, true},
                      SelfCase{"XtermAsVt340", withSelf(19, "XTerm(379)", 2), "xterm", true, true},
                      SelfCase{"Kitty", withSelf(1, "kitty(0.26.5)", 2), "xterm-kitty", true, true},
                      SelfCase{"Konsole", withSelf(1, "Konsole 22.12.3", 2), "xterm-256color", true, true},
                      SelfCase{"Mlterm", withSelf(24, "", 2), "xterm", true, true},
                      SelfCase{"Vte", withSelf(65, "", 2), "xterm-256color", true, true},
                      SelfCase{"Tmux", withSelf(84, "tmux 3.3a", 2), "tmux-256color", true, true},
                      SelfCase{"AlacrittyBySsh", withSelf(0, "", 2), "alacritty", true, true},
                      SelfCase{"Urxvt", withSelf(85, "", 2), "rxvt-unicode-256color", false, true},
                      SelfCase{"St", withSelf(-1, "", 2), "st-256color", false, true},
                      SelfCase{"Zutty", withSelf(64, "", 2), "xterm-256color", false, true},
                      SelfCase{"Qterminal", withSelf(0, "", 2), "xterm-256color", false, true},
                      SelfCase{"GnuScreen", withSelf(83, "", 2), "screen", false, true},
                      SelfCase{"Eterm", withSelf(-1, "", 4), "Eterm", false, false},
                      SelfCase{"EtermUnanswered", withSelf(-1, "", 0), "Eterm", false, false},
                      SelfCase{"WideBlock", withSelf(65, "", 3), "xterm-256color", true, false},
                      SelfCase{"SilentTerminal", withSelf(-1, "", 0), "xterm", false, true}),
    test::CaseName{});

// --- Changed cells -------------------------------------------------------------------------------

struct TrackedPicture {
    test::GraphicsScreen graphics;
    Screen& screen = graphics.screen;
    PictureLayout layout;
    PictureSampler sampler;
    PictureFeed feed;
    ChangedCells changes;

    // The first take passes no ChangedCells: it brings the feed up to date with the screen as it
    // starts, so that only later plots mark cells. The reset has to come before any take that
    // marks, as it gives the cells their layout and sampler.
    explicit TrackedPicture(const PictureLayout& pictureLayout) : layout(pictureLayout), sampler(layout) {
        changes.reset(layout, sampler);
        feed.take(screen);
    }
    // Draws one point and takes it at once, so every call is a change of its own. A test that
    // wants several points in one take draws on the screen directly.
    void plot(int x, int y, int colour) {
        screen.plotPoint(static_cast<Coord>(x), static_cast<Coord>(y), colour);
        feed.take(screen, &changes);
    }
};

// Starts at the terminal's first cell and fills 64 x 10 by 24 x 20 pixels exactly, so the cell of
// a sample is simply its position divided by 10 across and by 20 down.
const PictureLayout k640x480{0, 0, 64, 24, 640, 480, 10, 20};

TEST(ChangedCells, APixelMarksTheCellsWhoseSamplesShowIt) {
    TrackedPicture picture(k640x480);
    // Across, pixel 100 lies in cell column 100 / 10 = 10. The rectangle reads column, row,
    // columns, rows.
    picture.plot(100, 100, 5);
    // Raster row 100 is shown by sample rows 137 and 138, both in cell row 6.
    EXPECT_EQ(picture.changes.takeRects(0), (std::vector<CellRect>{{10, 6, 1, 1}}));
    // Taking the rectangles also empties the set; otherwise the same cells would be painted again
    // at every refresh.
    EXPECT_FALSE(picture.changes.any());
}

// With fewer sample rows than raster rows, some raster rows fall between two samples. A change
// there cannot be seen, so it must not cost a repaint.
TEST(ChangedCells, ARasterRowNoSampleShowsMarksNothing) {
    const PictureLayout small{0, 0, 32, 12, 320, 240, 10, 20};
    TrackedPicture picture(small);
    int unshown = -1;
    // Finds the first such row by walking raster rows and samples side by side. This works because
    // the raster row of a sample does not decrease as the samples go down, so no sample has to be
    // looked at twice.
    for (int y = 0, sample = 0; y < kScreenHeightPx && unshown < 0; ++y) {
        // Stops at the first sample that shows row y or a later one. If it shows y, the search
        // goes on; if it shows a later row, or the samples have run out, y is the row wanted.
        while (sample < small.heightPx && picture.sampler.rasterY(sample) < y) {
            ++sample;
        }
        unshown = sample < small.heightPx && picture.sampler.rasterY(sample) == y ? -1 : y;
    }
    // Without an unshown row the plot below would prove nothing, so the test stops here.
    ASSERT_GE(unshown, 0);
    picture.plot(50, unshown, 5);
    EXPECT_FALSE(picture.changes.any());
}

TEST(ChangedCells, NearCellsShareARectangleFarOnesDoNot) {
    TrackedPicture picture(k640x480);
    picture.plot(100, 100, 5);  // cell 10, 6
    picture.plot(125, 100, 5);  // cell 12, 6: one cell between
    picture.plot(500, 300, 5);  // cell 50, 20
    // The argument is the gap, in cells, that a rectangle may bridge. With 1, columns 10 and 12
    // join into one rectangle 3 wide that includes the unchanged cell 11, while the cell at 50, 20
    // is too far off and stays apart.
    EXPECT_EQ(picture.changes.takeRects(1), (std::vector<CellRect>{{10, 6, 3, 1}, {50, 20, 1, 1}}));
}

// A span from one light to another marks only the cells under the pixels that changed.
TEST(ChangedCells, OnlyTheChangedPixelsOfASpanMarkCells) {
    TrackedPicture picture(k640x480);
    // Both points are drawn before a single take, so the feed meets them as one change of raster
    // row 100 that runs from 100 to 500.
    picture.screen.plotPoint(100, 100, 5);
    picture.screen.plotPoint(500, 100, 5);
    picture.feed.take(picture.screen, &picture.changes);
    EXPECT_EQ(picture.changes.takeRects(0), (std::vector<CellRect>{{10, 6, 1, 1}, {50, 6, 1, 1}}));
}

// Marks pile up over several takes of the feed and go away only when the rectangles are taken.
TEST(ChangedCells, ChangesWaitUntilTaken) {
    TrackedPicture picture(k640x480);
    picture.plot(100, 100, 5);
    picture.plot(100, 100, 0);  // back as it was, yet the glass may still show the first change
    picture.plot(500, 300, 5);
    // A gap of 100 cells joins everything: from column 10 to 50 is 41 columns and from row 6 to 20
    // is 15 rows. Cell 10, 6 is the corner of that rectangle, so losing the mark of the pixel that
    // was put back would shrink it.
    EXPECT_EQ(picture.changes.takeRects(100), (std::vector<CellRect>{{10, 6, 41, 15}}));
}

// --- Painters --------------------------------------------------------------------------------------

// A screen of random attributes in a random palette, seeded so a failure can be repeated.
struct RandomPicture {
    test::GraphicsScreen graphics;
    Screen& screen = graphics.screen;

    // The same seed gives the same picture with the same standard library; the distributions may
    // draw other values with another one.
    explicit RandomPicture(unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> attribute(0, 15);
        std::uniform_int_distribution<int> colour(0, 63);
        // Rows advance by 1 to 3 and columns by 1 to 5, while each box is 5 wide and 3 high with
        // both ends included. The boxes therefore overlap or touch and leave no pixel undrawn, and
        // the uneven steps put colour edges at all offsets within cells and bands.
        for (int y = 0; y < kScreenHeightPx; y += 1 + static_cast<int>(random() % 3)) {
            for (int x = 0; x < kScreenWidthPx; x += 1 + static_cast<int>(random() % 5)) {
                screen.fillBox(static_cast<Coord>(x), static_cast<Coord>(y), static_cast<Coord>(x + 4),
                               static_cast<Coord>(y + 2), attribute(random));
            }
        }
        // Changes the palette as well, to one of 64 colours, so two pictures can differ in the
        // colour of an attribute and not only in where it lies.
        screen.setColours(std::nullopt, colour(random));
    }
};

// The colours are worked out from the palette at the moment of the call, so a frame has to be made
// anew after the screen's palette changes.
PictureFrame frameOf(const Screen& screen, const PictureLayout& layout, const PictureSampler& sampler) {
    return PictureFrame{screen, layout, sampler, paletteRgb(screen.palette())};
}

// Sixel registers hold whole percent: 85 comes back as 84, 170 as 171.
constexpr int kPercentTolerance = 2;

struct PainterCase {
    std::string name;
    PictureLayout layout;
    // The model is built from this, so its cell size must be the one the layout was made for;
    // otherwise the images would land on other pixels than the check looks at.
    TerminalSize terminal;
};

class PixelPainterTest : public ::testing::TestWithParam<PainterCase> {};

// Paints one picture whole, then repaints it piece by piece as another and compares the glass
// after each step. The second comparison covers the whole picture, so a cell the pieces missed
// would still show the first one.
TEST_P(PixelPainterTest, SixelWholeAndCellsDecodeToThePicture) {
    const unsigned seed = 20241224;
    RandomPicture picture(seed);
    const PainterCase& c = GetParam();
    const PictureSampler sampler(c.layout);
    TerminalModel model(c.terminal.columns, c.terminal.rows, c.terminal.cellWidthPx, c.terminal.cellHeightPx);
    SixelPainter painter;
    std::string out;
    painter.paintWhole(out, frameOf(picture.screen, c.layout, sampler));
    model.feed(out);
    EXPECT_EQ(pictureDifference(model, picture.screen, c.layout, kPercentTolerance), "") << "seed " << seed;

    RandomPicture changed(seed + 1);
    // The model has already taken these bytes; feeding them twice would draw the old picture
    // again.
    out.clear();
    // The two calls together cover each cell once: the top 3 rows at full width, then below them
    // columns 2 to 6, and in the second call columns 0 to 1 and 7 to the end. The pieces in the
    // middle have neighbours on both sides, so an image that spills over its rectangle sideways
    // can be caught.
    painter.paintCells(out, frameOf(changed.screen, c.layout, sampler),
                       {CellRect{0, 0, c.layout.columns, 3}, CellRect{2, 3, 5, c.layout.rows - 3}});
    painter.paintCells(
        out, frameOf(changed.screen, c.layout, sampler),
        {CellRect{0, 3, 2, c.layout.rows - 3}, CellRect{7, 3, c.layout.columns - 7, c.layout.rows - 3}});
    model.feed(out);
    EXPECT_EQ(pictureDifference(model, changed.screen, c.layout, kPercentTolerance), "")
        << "seed " << seed + 1;
    EXPECT_EQ(model.problems(), std::vector<std::string>{});
}

// The same two steps as for sixel, but with tolerance 0: kitty images carry full colour values and
// zlib loses nothing, so each pixel must match exactly.
TEST_P(PixelPainterTest, KittyWholeAndCellsDecodeToThePicture) {
    const unsigned seed = 20241225;
    RandomPicture picture(seed);
    const PainterCase& c = GetParam();
    const PictureSampler sampler(c.layout);
    TerminalModel model(c.terminal.columns, c.terminal.rows, c.terminal.cellWidthPx, c.terminal.cellHeightPx);
    KittyPainter painter(77);
    std::string out;
    painter.paintWhole(out, frameOf(picture.screen, c.layout, sampler));
    model.feed(out);
    EXPECT_EQ(pictureDifference(model, picture.screen, c.layout, 0), "") << "seed " << seed;

    RandomPicture changed(seed + 1);
    out.clear();
    painter.paintCells(
        out, frameOf(changed.screen, c.layout, sampler),
        {CellRect{0, 0, c.layout.columns, 3}, CellRect{0, 3, c.layout.columns, c.layout.rows - 3}});
    model.feed(out);
    EXPECT_EQ(pictureDifference(model, changed.screen, c.layout, 0), "") << "seed " << seed + 1;
    // After the removal the model must hold no image, neither the whole picture nor any that the
    // cell repaints added.
    model.feed(painter.removalBytes());
    EXPECT_EQ(model.kittyImages(), 0U);
    EXPECT_EQ(model.problems(), std::vector<std::string>{});
}

// Konsole answers the kitty query but never applies an edit of an image: every change comes as
// images of its own over the picture, and the terminal keeps no more of them than the painter
// allows, however the changes overlap.
TEST(KittyPainter, ChangesArePatchesOverThePictureAndTheirNumberStaysBounded) {
    const unsigned seed = 20241226;
    // The 6 asks for a height that is a multiple of 6, and cells of 7 x 13 divide neither evenly,
    // so patches meet the picture's edge inside a cell.
    const PictureLayout layout = pixelLayout({50, 30, 7, 13}, 6);
    const PictureSampler sampler(layout);
    TerminalModel model(50, 30, 7, 13);
    KittyPainter painter(77);
    std::string out;
    RandomPicture first(seed);
    painter.paintWhole(out, frameOf(first.screen, layout, sampler));
    model.feed(out);
    std::mt19937 random(seed);
    // Up to four rectangles a round make as many as 100 patches over 25 rounds, so the painter has
    // to clear old ones away along the way and still leave the right picture.
    for (int round = 1; round <= 25; ++round) {
        // Four rectangles that meet at a random cell cover the picture together.
        const int column = static_cast<int>(random() % static_cast<unsigned>(layout.columns));
        // Row and column can be 0 but never the full count. At 0 two of the four rectangles are
        // empty and are dropped below, so a round paints four, two or just one.
        const int row = static_cast<int>(random() % static_cast<unsigned>(layout.rows));
        std::vector<CellRect> rects;
        for (const CellRect& rect :
             {CellRect{0, 0, column, row}, CellRect{column, 0, layout.columns - column, row},
              CellRect{0, row, column, layout.rows - row},
              CellRect{column, row, layout.columns - column, layout.rows - row}}) {
            if (rect.columns > 0 && rect.rows > 0) {
                rects.push_back(rect);
            }
        }
        // Round numbers start at 1, so no round repeats the first picture, and the seed of a
        // failing round can be worked out from its number.
        RandomPicture changed(seed + static_cast<unsigned>(round));
        out.clear();
        painter.paintCells(out, frameOf(changed.screen, layout, sampler), rects);
        // In the kitty protocol a=f sends data for a frame of an existing image, the edit that
        // must not be used. Base 64 has "=" only as padding at its end, so the payload cannot hold
        // this text by chance.
        EXPECT_EQ(out.find("a=f"), std::string::npos);
        model.feed(out);
        // Stops at the first wrong round, because every later one paints over what this one left.
        // The bound below allows the picture itself, the 1, and the patches on top of it.
        ASSERT_EQ(pictureDifference(model, changed.screen, layout, 0), "") << "round " << round;
        ASSERT_LE(model.kittyImages(), static_cast<std::size_t>(1 + KittyPainter::kMostPatches))
            << "round " << round;
    }
    model.feed(painter.removalBytes());
    EXPECT_EQ(model.kittyImages(), 0U);
    EXPECT_EQ(model.problems(), std::vector<std::string>{});
}

// In the exact layout one sample is one pixel of a 640 x 480 picture, yet its cells of 20 pixels
// are no whole number of bands either: bands and cells end together only every 60 pixels.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PixelPainterTest,
    ::testing::Values(PainterCase{"Exact640x480", k640x480, {64, 25, 10, 20}},
                      // Cells of 7 x 13: bands of six rows end inside cells, the last cells are cut.
                      PainterCase{"OddCells", pixelLayout({50, 30, 7, 13}, 6), {50, 30, 7, 13}}),
    test::CaseName{});

// Konsole paints the rows a sixel band leaves out in register 0, over the picture below; mlterm
// paints the rest of a cell an image covers in part with the background. So every image ends
// where a band and a cell end, or with the picture.
TEST(SixelPainter, ImagesEndWithABandAndACell) {
    const PictureLayout layout = pixelLayout({50, 30, 7, 13}, 6);
    // A picture of whole bands has no rows left over in its last band. The next line checks that
    // it also keeps at least 5 pixels clear of the bottom of the 29 rows above the terminal's last
    // one.
    ASSERT_EQ(layout.heightPx % 6, 0);
    EXPECT_LE(layout.heightPx + 5, 29 * 13);
    RandomPicture picture(7);
    const PictureSampler sampler(layout);
    SixelPainter painter;
    std::string out;
    // One row of cells, three rows, and the whole picture: two changes far smaller than the height
    // where a band and a cell end together, and one that ends with the picture.
    painter.paintCells(
        out, frameOf(picture.screen, layout, sampler),
        {CellRect{3, 1, 4, 1}, CellRect{10, 5, 2, 3}, CellRect{0, 0, layout.columns, layout.rows}});
    // Each image begins as the sixel row says, then gives its width and height: "1;1;W;H.
    const std::string_view imageStart = protocolOf(Rendering::Sixel).imageStart;
    std::vector<int> heights;
    // Walks through the images in the order they were written and collects the height each one
    // declares.
    for (std::size_t at = out.find(imageStart); at != std::string::npos; at = out.find(imageStart, at + 1)) {
        const std::size_t raster = at + imageStart.size();
        ASSERT_EQ(out.substr(raster, 5), "\"1;1;");
        // The search starts at the width, after "1;1;, so the next semicolon is the one before the
        // height; stoi stops at the first character that is no digit.
        heights.push_back(std::stoi(out.substr(out.find(';', raster + 5) + 1)));
    }
    // The heights are 13 and 39 pixels for the first two rectangles, but 78 is the smallest number
    // that both 6 and 13 divide, so both images grow to 78, which is 13 bands or 6 rows of cells.
    // The third ends with the picture and keeps its height.
    EXPECT_EQ(heights, (std::vector<int>{78, 78, layout.heightPx}));
}

// xterm drops a sixel image larger than its limit whole; a terminal that does not tell its
// limit gets none larger than xterm's default.
TEST(SixelPainter, TheImageFitsTheTerminalsLimit) {
    const SixelPainter painter;
    // The window would hold more, 1600 pixels across and 49 x 20 = 980 down, so the size comes
    // from the assumed limit of 1000: 1000 x 3 / 4 = 750, which is 125 whole bands.
    const PictureLayout untold = painter.layoutFor({160, 50, 10, 20});
    EXPECT_EQ(untold.widthPx, 1000);
    EXPECT_EQ(untold.heightPx, 750);
    // With a generous limit the window decides: 972 is 162 bands and 1296 is 4/3 of it. The next
    // whole band, 978, would leave only 2 of the 980 pixels free.
    const PictureLayout told = painter.layoutFor({160, 50, 10, 20, 16384, 16384});
    EXPECT_EQ(told.widthPx, 1296);
    EXPECT_EQ(told.heightPx, 972);
}

// --- The ways of drawing --------------------------------------------------------------------------

// The painter each row makes writes images that begin as that row says, and none that begin as
// another row's: the bytes the tests tell a way of drawing by are the bytes it writes.
TEST(TerminalProtocols, EachRowsPainterWritesTheImagesOfThatRowAlone) {
    // Walks the table itself, so a new row is tested without a change here. The default answers
    // stand for a terminal that told nothing.
    const TerminalAnswers answers{};
    for (const TerminalProtocol& protocol : kTerminalProtocols) {
        SCOPED_TRACE(std::string(protocol.name));
        const std::unique_ptr<PicturePainter> painter =
            protocol.makePainter({SymbolColours::Truecolor, answers});
        ASSERT_NE(painter, nullptr);
        // The painter makes its own layout, since pixel and symbol painters count samples
        // differently; an empty one would leave nothing to paint, hence the check that follows.
        const PictureLayout layout = painter->layoutFor({64, 25, 10, 20});
        ASSERT_FALSE(layout.empty());
        const PictureSampler sampler(layout);
        const RandomPicture picture(20241227);
        std::string out;
        painter->paintWhole(out, frameOf(picture.screen, layout, sampler));
        // Compares everything found in the bytes with what this row should draw, so a missing
        // image and an image of another row both fail.
        EXPECT_EQ(test::imageRenderingsIn(out), test::imagesDrawnBy(protocol.rendering)) << "whole";
        const RandomPicture changed(20241228);
        out.clear();
        // Repainting a few cells may take another path through the painter than the whole picture
        // does, so its bytes are checked separately.
        painter->paintCells(out, frameOf(changed.screen, layout, sampler), {CellRect{1, 1, 3, 2}});
        EXPECT_EQ(test::imageRenderingsIn(out), test::imagesDrawnBy(protocol.rendering)) << "cells";
    }
}

// A chunk of a kitty command holds at most 4096 characters, so 9000 need three: 4096, 4096 and
// 808. The first carries the keys and m=1, the middle one only m=1, and the last m=0, which tells
// the terminal that the payload is complete.
TEST(KittyCommand, LongPayloadsGoInChunks) {
    std::string out;
    appendKittyCommand(out, "a=T,i=1", std::string(9000, 'A'));
    EXPECT_EQ(out.substr(0, 16), "\x1b_Ga=T,i=1,m=1;A");
    EXPECT_NE(out.find("\x1b\\\x1b_Gm=1;A"), std::string::npos);
    EXPECT_NE(out.find("\x1b\\\x1b_Gm=0;A"), std::string::npos);
    out.clear();
    // An empty payload still makes one command, with its semicolon but without an m key.
    appendKittyCommand(out, "a=d,i=1", "");
    EXPECT_EQ(out, "\x1b_Ga=d,i=1;\x1b\\");
}

// A terminal of 16 colours shows them in its own theme: each colour is the nearest of the theme,
// by the number under which the terminal has it. The theme here is the usual one backwards, so a
// number chosen for the usual colours shows a far one.
TEST(SymbolPainter, SixteenColoursAreTheNearestOfTheTerminalsOwn) {
    const std::array<Rgb, 16>& usual = test::kUsualColours16;
    SymbolPainter::TerminalColours theme{};
    // Colour n of the usual set now has number 15 - n, so the painter must search the theme it was
    // given and not the usual colours.
    std::reverse_copy(usual.begin(), usual.end(), theme.begin());
    test::GraphicsScreen graphics;
    // Sixteen upright stripes, 40 pixels wide and as high as the screen, one for each attribute.
    for (int attribute = 0; attribute < kAttributeCount; ++attribute) {
        graphics.screen.fillBox(static_cast<Coord>(attribute * 40), 0,
                                static_cast<Coord>(attribute * 40 + 39), kScreenHeightPx - 1,
                                static_cast<Attribute>(attribute));
    }
    const PictureLayout layout = symbolLayout({80, 24, 0, 0}, SymbolPainter::kSamplesPerCell);
    const PictureSampler sampler(layout);
    const PictureFrame frame = frameOf(graphics.screen, layout, sampler);
    SymbolPainter painter(SymbolColours::Indexed16, theme);
    std::string out;
    painter.paintWhole(out, frame);
    TerminalModel model(80, 24, 8, 16);
    // The bytes name colours only by number, so the model needs the same theme to turn those
    // numbers back into what would be seen.
    model.setColours16(theme);
    model.feed(out);
    std::set<int> seen;
    for (int row = 0; row < layout.rows; ++row) {
        for (int column = 0; column < layout.columns; ++column) {
            // Cells are 8 x 8 samples and the stripes are upright, so equal attributes in two
            // opposite corners mean that the whole cell has one colour.
            const Attribute first = frame.attributeAt(column * 8, row * 8);
            if (frame.attributeAt(column * 8 + 7, row * 8 + 7) != first) {
                continue;  // a cell across two stripes
            }
            const Rgb& colour = frame.colours[first];
            // Finds the nearest colour independently of the painter, by the squared distance over
            // the three primaries. The 8-bit values widen to int before the subtraction, so a
            // negative difference is no problem.
            const auto nearest =
                std::min_element(theme.begin(), theme.end(), [&colour](const Rgb& a, const Rgb& b) {
                    auto distance = [&colour](const Rgb& c) {
                        return (c.red - colour.red) * (c.red - colour.red) +
                               (c.green - colour.green) * (c.green - colour.green) +
                               (c.blue - colour.blue) * (c.blue - colour.blue);
                    };
                    return distance(a) < distance(b);
                });
            // The model counts from the terminal's corner, the loops from the picture's, so the
            // layout's place is added. The background is the colour compared, so a cell of one
            // colour has to show as a background and not as a full block.
            const TerminalModel::Cell cell = model.cell(layout.row + row, layout.column + column);
            ASSERT_EQ(cell.background, *nearest)
                << "attribute " << static_cast<int>(first) << " at " << column;
            seen.insert(first);
        }
    }
    // Makes sure the skipped cells did not hide an attribute: each stripe is 488 / 16 = 30.5
    // samples wide and must have given at least one whole cell.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kAttributeCount));
}

// The painter remembers what it last wrote in each cell, so a request to repaint is only a hint
// about where to look.
TEST(SymbolPainter, UnchangedCellsAreNotWrittenAgain) {
    RandomPicture picture(7);
    const PictureLayout layout = symbolLayout({80, 24, 0, 0}, SymbolPainter::kSamplesPerCell);
    const PictureSampler sampler(layout);
    SymbolPainter painter(SymbolColours::Truecolor);
    std::string out;
    painter.paintWhole(out, frameOf(picture.screen, layout, sampler));
    // More than a byte for each cell: the first painting really wrote the picture, without which
    // the empty output below would mean little.
    EXPECT_GT(out.size(), static_cast<std::size_t>(layout.columns * layout.rows));
    out.clear();
    painter.paintCells(out, frameOf(picture.screen, layout, sampler),
                       {CellRect{0, 0, layout.columns, layout.rows}});
    // Not even a cursor movement or a colour change may be left over.
    EXPECT_EQ(out, "");
}

// The painter renders runs of cells on narrow canvases and one-colour cells once per colour; the
// terminal must end up showing what libchafa makes of the whole picture on one canvas.
TEST(SymbolPainter, RenderingInRunsShowsWhatOneWholeCanvasWould) {
    // Draws the same frame twice, through the painter into the model and through libchafa on one
    // canvas, then compares them cell by cell.
    RandomPicture picture(11);
    // Flat areas, as most of the tree and the sky are.
    picture.screen.fillBox(100, 50, 500, 300, 3);
    const PictureLayout layout = symbolLayout({100, 30, 0, 0}, SymbolPainter::kSamplesPerCell);
    const PictureSampler sampler(layout);
    const PictureFrame frame = frameOf(picture.screen, layout, sampler);
    SymbolPainter painter(SymbolColours::Truecolor);
    std::string out;
    painter.paintWhole(out, frame);
    TerminalModel model(100, 30, 10, 20);
    model.feed(out);

    // Three bytes a sample, row after row without padding, which is why the canvas is later given
    // a row length of widthPx * 3.
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < layout.heightPx; ++y) {
        for (int x = 0; x < layout.widthPx; ++x) {
            const Rgb& colour = frame.colours[frame.attributeAt(x, y)];
            samples.insert(samples.end(), {colour.red, colour.green, colour.blue});
        }
    }
    // These settings decide which symbol and colours libchafa picks. The symbols, the median
    // colours and the preprocessing that is switched off must agree with the painter's, so a
    // change to them there has to be made here too.
    ChafaSymbolMap* symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(
        symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID |
                                              CHAFA_SYMBOL_TAG_HALF | CHAFA_SYMBOL_TAG_QUAD));
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, layout.columns, layout.rows);
    chafa_canvas_config_set_symbol_map(config, symbols);
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
    chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
    chafa_canvas_config_set_color_extractor(config, CHAFA_COLOR_EXTRACTOR_MEDIAN);
    ChafaCanvas* canvas = chafa_canvas_new(config);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, samples.data(), layout.widthPx, layout.heightPx,
                                 layout.widthPx * 3);
    int differing = 0;
    for (int row = 0; row < layout.rows; ++row) {
        for (int column = 0; column < layout.columns; ++column) {
            gint foreground = 0;
            gint background = 0;
            chafa_canvas_get_raw_colors_at(canvas, column, row, &foreground, &background);
            std::uint32_t symbol = chafa_canvas_get_char_at(canvas, column, row);
            // A full block shows only its foreground and a space only its background, so the block
            // is turned into a space of that colour before the comparison.
            if (symbol == 0x2588) {
                symbol = ' ';
                background = foreground;
            }
            const TerminalModel::Cell shown = model.cell(layout.row + row, layout.column + column);
            // In truecolour mode libchafa packs a colour as red, green and blue from the high byte
            // to the low; each cast keeps the lowest 8 bits.
            auto rgb = [](gint packed) {
                return Rgb{static_cast<std::uint8_t>(packed >> 16), static_cast<std::uint8_t>(packed >> 8),
                           static_cast<std::uint8_t>(packed)};
            };
            // The foreground of a space cannot be seen, so it may differ.
            const bool same = shown.symbol == symbol && shown.background == rgb(background) &&
                              (symbol == ' ' || shown.foreground == rgb(foreground));
            // Counts instead of failing at once, so one message tells whether a single cell or the
            // whole picture is off.
            differing += same ? 0 : 1;
        }
    }
    // Each object made by a _new call above is given back by one unref.
    chafa_canvas_unref(canvas);
    chafa_canvas_config_unref(config);
    chafa_symbol_map_unref(symbols);
    EXPECT_EQ(differing, 0) << "of " << layout.columns * layout.rows << " cells";
}

TEST(SymbolPainter, ASpaceAndAFullBlockOfOneColourAreTheSameCell) {
    // A flat picture renders as spaces or full blocks; either way a repaint changes nothing, and a
    // new colour rewrites every cell with it.
    test::GraphicsScreen graphics;
    // Nothing is drawn: the palette change alone turns the empty screen into one flat colour.
    graphics.screen.setColours(std::nullopt, 2);
    const PictureLayout layout = symbolLayout({20, 9, 0, 0}, SymbolPainter::kSamplesPerCell);
    const PictureSampler sampler(layout);
    SymbolPainter painter(SymbolColours::Indexed16);
    std::string out;
    painter.paintWhole(out, frameOf(graphics.screen, layout, sampler));
    TerminalModel model(20, 9, 10, 20);
    model.feed(out);
    // The first cell sets the colour that the others are held to, as the terminal shows it and not
    // as the palette has it.
    const Rgb green = model.cell(layout.row, layout.column).background;
    for (int row = 0; row < layout.rows; ++row) {
        for (int column = 0; column < layout.columns; ++column) {
            const TerminalModel::Cell cell = model.cell(layout.row + row, layout.column + column);
            // For a space the background is what shows, for a block the foreground, so each cell
            // is judged by its visible colour.
            EXPECT_TRUE(cell.symbol == ' ' ? cell.background == green : cell.foreground == green);
        }
    }
    out.clear();
    painter.paintCells(out, frameOf(graphics.screen, layout, sampler),
                       {CellRect{0, 0, layout.columns, layout.rows}});
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace glimmer
