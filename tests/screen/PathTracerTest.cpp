/*
 * Checks how Screen::tracePath reads a path string and where it leaves the pen, down to 1/256 of a
 * pixel. Each test builds a fresh GraphicsScreen, calls plotPoint to set the start, the colour and
 * both fractions to 128, traces a path, and compares the last point, the raster or the turn state
 * with fixed numbers. The order of calls matters, because pen, colour and rotation stay in the
 * screen from one trace to the next. Tables cover single moves, turned moves and paths that raise
 * a RuntimeError, while the tree, pot and star exercise longer outlines.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

constexpr const char* kTree =
    "C 10 F 30 L 10 F 30 L 12 F 40 L 18 F 40 L 20 F 50 L 24 F 60 L 326 E 60 L 24 E 50 L 20 E 40 L 18 E 40 L "
    "12 E 30 L 10 E 30";
constexpr const char* kPot = "C 12 R 50 D 8 F 20 L 90 E 20 U 8";
constexpr const char* kStar = "C 14 TA -29 U 31 TA -150 U 31 TA 60 U 35 TA -90 U 33 TA 119 U 37";

// Copies the bytes with memcpy, because reading a float through an integer pointer would be
// undefined behaviour.
std::uint32_t bitsOf(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Splits a path into its commands, so each one's end point can be checked in turn.
std::vector<std::string> commandsOf(const std::string& path) {
    std::vector<std::string> commands;
    // Each piece runs from its letter to just before the next one, so "C 10 F 30" gives "C 10 "
    // and "F 30". The search starts past the letter itself, so a piece is never empty and the loop
    // always advances.
    for (std::size_t i = 0; i < path.size();) {
        std::size_t end = path.find_first_of("CUDLREFT", i + 1);
        if (path.compare(i, 2, "TA") == 0) {
            end = path.find_first_of("CUDLREF", i + 2);
        }
        commands.push_back(path.substr(i, end == std::string::npos ? std::string::npos : end - i));
        i = end == std::string::npos ? path.size() : end;
    }
    return commands;
}

// Tracing the commands one by one works because the pen and the colour carry over between
// tracePath calls. C and T set state without moving the pen, so they add no point: the pot's seven
// commands give six points.
std::vector<LastPoint> pointsAfterEachMove(Screen& screen, const std::string& path) {
    std::vector<LastPoint> points;
    for (const std::string& command : commandsOf(path)) {
        screen.tracePath(command);
        if (command[0] != 'C' && command[0] != 'T') {
            points.push_back(screen.lastPoint());
        }
    }
    return points;
}

// Unturned moves shift the pen by whole pixels, so both fractions keep the 128 set by plotPoint,
// half of the 256 steps in a pixel.
std::vector<LastPoint> atHalf(const std::vector<std::pair<int, int>>& points) {
    std::vector<LastPoint> result;
    result.reserve(points.size());
    for (const auto& [x, y] : points) {
        result.push_back(LastPoint{static_cast<Coord>(x), static_cast<Coord>(y), 128, 128});
    }
    return result;
}

TEST(PathTracer, TreeOutlineVertices) {
    GraphicsScreen g;
    g.screen.plotPoint(320, 40, 10);
    EXPECT_EQ(pointsAfterEachMove(g.screen, kTree),
              atHalf({{350, 70},  {340, 70},  {370, 100}, {358, 100}, {398, 140}, {380, 140},
                      {420, 180}, {400, 180}, {450, 230}, {426, 230}, {486, 290}, {160, 290},
                      {220, 230}, {196, 230}, {246, 180}, {226, 180}, {266, 140}, {248, 140},
                      {288, 100}, {276, 100}, {306, 70},  {296, 70},  {326, 40}}));
}

TEST(PathTracer, TreeOutlineInOneTraceHas994Pixels) {
    GraphicsScreen g;
    g.screen.plotPoint(320, 40, 10);
    g.screen.tracePath(kTree);
    int outline = 0;
    for (const Attribute a : g.screen.raster()) {
        outline += a == 10 ? 1 : 0;
    }
    // The move lengths in kTree add up to 994, which with the start pixel makes 995 positions. One
    // pixel is visited twice, so 994 remain.
    EXPECT_EQ(outline, 994);
    // This is the shared pixel: the first F 30 leaves (320, 40) and passes here after 3 steps, and
    // the last E 30 comes from (296, 70) and passes here after 27.
    EXPECT_EQ(g.screen.pixel(323, 43), 10);
    EXPECT_EQ(g.screen.lastPoint(), (LastPoint{326, 40, 128, 128}));
}

TEST(PathTracer, PotOutlineVertices) {
    GraphicsScreen g;
    g.screen.plotPoint(295, 310, 12);
    EXPECT_EQ(pointsAfterEachMove(g.screen, kPot),
              atHalf({{345, 310}, {345, 318}, {365, 338}, {275, 338}, {295, 318}, {295, 310}}));
}

// The steps form a chain: each one starts from the point and fractions the previous one left, so
// they can't be reordered or run alone.
struct StarStep {
    const char* command;
    std::uint32_t rotCos, rotXFromY, rotYFromX;
    LastPoint after;
};

// The expected points follow from x += dx * rotCos + dy * rotXFromY and y += dy * rotCos + dx *
// rotYFromX. In the first step dy is -31 and rotCos about 0.8746, so y goes from 50.5 to about
// 23.39, which is pixel 23 with fraction 99.
TEST(PathTracer, StarCoefficientsBitForBitAndPenInSubpixels) {
    const StarStep steps[] = {
        {"TA -29 U 31", 0x3F5FE713, 0xBF29E806, 0x3EB5519E, {322, 23, 19, 99}},
        {"TA -150 U 31", 0xBF5DB3D7, 0xBF2F3ADD, 0x3EBAFFFF, {343, 50, 75, 60}},
        {"TA 60 U 35", 0x3F000000, 0x3F97C0EB, 0xBF21F25E, {301, 32, 204, 188}},
        {"TA -90 U 33", 0xB31CC875, 0xBFAF3ADE, 0x3F3B0000, {346, 32, 249, 188}},
        {"TA 119 U 37", 0xBEF838F7, 0x3F994273, 0xBF238DCC, {302, 50, 172, 172}},
    };
    GraphicsScreen g;
    g.screen.plotPoint(301, 50, 14);
    g.screen.tracePath("C 14");
    for (const StarStep& step : steps) {
        g.screen.tracePath(step.command);
        const PathState& state = g.screen.pathState();
        EXPECT_TRUE(state.rotationOn);
        // Bits are compared because a tolerance would hide small differences: the cosine for -90
        // is expected to be about -3.7e-8, not 0.
        EXPECT_EQ(bitsOf(state.rotCos), step.rotCos) << step.command;
        EXPECT_EQ(bitsOf(state.rotXFromY), step.rotXFromY) << step.command;
        EXPECT_EQ(bitsOf(state.rotYFromX), step.rotYFromX) << step.command;
        EXPECT_EQ(g.screen.lastPoint(), step.after) << step.command;
    }
}

TEST(PathTracer, StarOutlineHas181PixelsAndIsRepeatable) {
    GraphicsScreen g;
    g.screen.plotPoint(301, 50, 14);
    g.screen.tracePath(kStar);
    const std::vector<Attribute> first = g.screen.raster();
    int outline = 0;
    for (const Attribute a : first) {
        outline += a == 14 ? 1 : 0;
    }
    EXPECT_EQ(outline, 181);
    // Without this call the second star would start from the fractions 172 that the first one
    // ended with. The rotation left over does no harm, because kStar sets its own angle before its
    // first move.
    g.screen.plotPoint(301, 50, 14);
    g.screen.tracePath(kStar);
    EXPECT_EQ(g.screen.raster(), first) << "the plotPoint resets the fractions, so the star repeats";
}

// A path traced from (300, 100), fractions 128, and where it leaves the pen.
struct MoveCase {
    const char* name;
    const char* path;
    LastPoint after;
};

class Moves : public testing::TestWithParam<MoveCase> {};

TEST_P(Moves, EndWhereTheArithmeticSays) {
    GraphicsScreen g;
    g.screen.plotPoint(300, 100, 3);
    g.screen.tracePath(GetParam().path);
    EXPECT_EQ(g.screen.lastPoint(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(TurnedMoves, Moves,
                         testing::Values(MoveCase{"upTurnedQuarter", "TA 90 U 10", {286, 100, 207, 128}},
                                         MoveCase{"rightTurnedQuarter", "TA 90 R 10", {300, 93, 128, 50}},
                                         MoveCase{"turnedByZero", "TA 0 U 10 R 10", {310, 90, 128, 128}},
                                         MoveCase{"fullTurnAccepted", "TA 360 U 1", {300, 99, 128, 128}},
                                         MoveCase{"minusFullTurnIsZero", "TA -360 U 1", {300, 99, 128, 128}},
                                         MoveCase{"letterAfterTaIsZero", "TA U 5", {300, 95, 128, 128}}),
                         test::CaseName{});

// plotPoint resets the pen but not the rotation, so U 10 still runs at the star's last angle, 119,
// and ends to the left and below its start.
TEST(PathTracer, TurnStateOutlivesTheString) {
    GraphicsScreen g;
    g.screen.plotPoint(301, 50, 14);
    g.screen.tracePath(kStar);
    g.screen.plotPoint(301, 50, 14);
    g.screen.tracePath("U 10");
    EXPECT_EQ(g.screen.lastPoint(), (LastPoint{289, 55, 135, 89}));
}

// Blanks inside a number are skipped, so "3 1" is 31, and two minus signs cancel. A missing count
// is 1, but a semicolon straight after the letter makes it 0. Coordinates wrap in 16 bits: 300 - 4
// * 9999 is -39696, and adding 65536 gives 25840.
INSTANTIATE_TEST_SUITE_P(
    UnturnedMoves, Moves,
    testing::Values(MoveCase{"empty", "", {300, 100, 128, 128}},
                    MoveCase{"countAtEndIsOne", "U", {300, 99, 128, 128}},
                    MoveCase{"upThenDown", "U D", {300, 100, 128, 128}},
                    MoveCase{"lowerCase", "u 5", {300, 95, 128, 128}},
                    MoveCase{"blankBetweenDigits", "U 3 1", {300, 69, 128, 128}},
                    MoveCase{"negativeReverses", "U -10", {300, 110, 128, 128}},
                    MoveCase{"signsRepeat", "U - - 5", {300, 95, 128, 128}},
                    MoveCase{"plusSign", "R +7", {307, 100, 128, 128}},
                    MoveCase{"semicolonIsZero", "U;", {300, 100, 128, 128}},
                    MoveCase{"semicolonSeparates", "R 5;D 5", {305, 105, 128, 128}},
                    MoveCase{"tabsSkipped", "R\t2\tF\t3", {305, 103, 128, 128}},
                    MoveCase{"diagonals", "E 4 F 2", {306, 98, 128, 128}},
                    MoveCase{"fiveDigitsEndTheString", "D 12345", {300, 12445, 128, 128}},
                    MoveCase{"wrapsIn16Bits", "L 9999 L 9999 L 9999 L 9999", {25840, 100, 128, 128}},
                    MoveCase{"offScreenStillMoves", "L 500", {-200, 100, 128, 128}}),
    test::CaseName{});

TEST(PathTracer, ColourCommand) {
    GraphicsScreen g;
    g.screen.plotPoint(10, 10, 3);
    g.screen.tracePath("C 24 R 2");
    EXPECT_EQ(g.screen.drawingAttribute(), 15);
    EXPECT_EQ(g.screen.pixel(11, 10), 15);
    // The low byte is taken first, so 266 becomes 10, whereas 24 fits in the byte and is limited
    // to 15.
    g.screen.tracePath("C 266");
    EXPECT_EQ(g.screen.drawingAttribute(), 10);
}

struct ErrorCase {
    const char* name;
    const char* path;
    LastPoint reached;  // the commands before the error are done
};

class PathErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(PathErrors, RaiseIllegalFunctionCallAfterTheEarlierCommands) {
    GraphicsScreen g;
    g.screen.plotPoint(100, 100, 3);
    // Stays 0 when nothing is raised, so a path that is wrongly accepted fails the comparison with
    // 5.
    int number = 0;
    try {
        g.screen.tracePath(GetParam().path);
    } catch (const RuntimeError& error) {
        number = error.number();
    }
    EXPECT_EQ(number, 5);
    EXPECT_EQ(g.screen.lastPoint(), GetParam().reached);
}

// Several entries are close neighbours of accepted paths. "TA" fails at the end of the string
// though "TA U 5" works, C needs a number though moves don't, and a line feed is refused though a
// tab is skipped. Five digits are taken only when the string ends there, so "U 12345 D" fails
// before the pen moves.
INSTANTIATE_TEST_SUITE_P(PathTracer, PathErrors,
                         testing::Values(ErrorCase{"digitInCommandPlace", "R 2;5", {102, 100, 128, 128}},
                                         ErrorCase{"comma", "R 2,D 3", {102, 100, 128, 128}},
                                         ErrorCase{"unusedLetters", "R 1 G 1", {101, 100, 128, 128}},
                                         ErrorCase{"moveCommand", "M 1,1", {100, 100, 128, 128}},
                                         ErrorCase{"blankMovePrefix", "B U 1", {100, 100, 128, 128}},
                                         ErrorCase{"scale", "S 4", {100, 100, 128, 128}},
                                         ErrorCase{"paint", "P 1,1", {100, 100, 128, 128}},
                                         ErrorCase{"lineFeed", "U 1\nU 1", {100, 99, 128, 128}},
                                         ErrorCase{"colourWithoutNumber", "C", {100, 100, 128, 128}},
                                         ErrorCase{"colourBeforeLetter", "C U 1", {100, 100, 128, 128}},
                                         ErrorCase{"tWithoutA", "T 30", {100, 100, 128, 128}},
                                         ErrorCase{"taAtEnd", "TA", {100, 100, 128, 128}},
                                         ErrorCase{"signAtEnd", "U -", {100, 100, 128, 128}},
                                         ErrorCase{"angleTooBig", "TA 361", {100, 100, 128, 128}},
                                         ErrorCase{"angleTooSmall", "TA -361", {100, 100, 128, 128}},
                                         ErrorCase{"fiveDigitsThenMore", "U 12345 D", {100, 100, 128, 128}},
                                         ErrorCase{"sixDigits", "U 123456", {100, 100, 128, 128}}),
                         test::CaseName{});

}  // namespace
}  // namespace glimmer
