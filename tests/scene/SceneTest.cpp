/*
 * Checks the drawn scene from the static picture up to a run of the whole program. The fixtures
 * put a Screen on a faked machine whose fixed time of day decides the light colours and picks, so
 * exact values can be expected. Helpers read the lights back from the raster by matching glyph
 * shapes in their cells, so the tests judge what is shown and not only the scene state. Larger
 * pictures are compared with goldens, and the driver cases count pauses to tell how many passes
 * ran.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "scene/Driver.h"
#include "scene/Lights.h"
#include "scene/StaticScene.h"
#include "scene/Twinkle.h"
#include "screen/Font.h"
#include "screen/RuntimeError.h"
#include "screen/Screen.h"
#include "services/Keys.h"
#include "services/Random.h"
#include "support/CaseName.h"
#include "support/Golden.h"
#include "support/LoggingMachine.h"

namespace glimmer {
namespace {

using test::LoggingMachine;

constexpr LocalTime kWorkedTime{12, 34, 56, 78};

// Attributes that do not occur get no entry, so comparing the whole map also proves that no other
// attribute is on the screen.
std::map<Attribute, int> attributeCounts(const Screen& screen) {
    std::map<Attribute, int> counts;
    for (const Attribute a : screen.raster()) {
        ++counts[a];
    }
    return counts;
}

// A screen after the driver's start-up steps, before any pass.
struct StartedScene {
    LoggingMachine fake{false, false, kWorkedTime};
    Screen screen{fake.display};
    RandomGenerator random;
    SceneState scene;

    StartedScene() {
        fake.display.attach(screen);
        startScene(screen, fake.machine, random, scene);
    }
    void passes(int count) {
        for (int i = 0; i < count; ++i) {
            runTwinkleCycle(screen, random, scene, fake.pacing, fake.machine.pauseLength);
        }
    }
};

// Only the static picture: a cleared green screen and drawStaticScene.
struct StaticPicture {
    LoggingMachine fake;
    Screen screen{fake.display};
    StaticPicture() {
        // Graphics operations raise an error until the mode is set, so this comes first.
        screen.setScreenMode(9);
        screen.clearScreen();
        screen.setColours(10, 2);
        drawStaticScene(screen);
    }
};

TEST(StaticScene, AttributeCountsOfTheWholePicture) {
    StaticPicture p;
    // The counts add up to 224000 = 640 x 350, so every pixel of the screen is accounted for.
    const std::map<Attribute, int> expected{{0, 38876}, {3, 180919}, {4, 1703}, {6, 779},
                                            {10, 988},  {12, 196},   {14, 539}};
    EXPECT_EQ(attributeCounts(p.screen), expected);
}

TEST(StaticScene, PixelsWhereTheRegionsMeet) {
    StaticPicture p;
    struct Probe {
        int x, y;
        Attribute attribute;
    };
    // Several probes sit on either side of an edge: on row 291, x 299 is 3 and x 300 is 6; at x
    // 320, row 309 is 6 and row 310 is 12. A region that is one pixel off fails with its
    // coordinates.
    const Probe probes[] = {{20, 20, 3},   {320, 200, 0},  {160, 290, 10}, {486, 290, 10}, {323, 43, 10},
                            {323, 41, 14}, {300, 291, 6},  {340, 291, 6},  {299, 291, 3},  {341, 300, 3},
                            {320, 309, 6}, {320, 310, 12}, {300, 315, 4},  {275, 338, 12}, {365, 338, 12},
                            {320, 40, 14}, {326, 40, 14}};
    for (const Probe& probe : probes) {
        EXPECT_EQ(p.screen.pixel(probe.x, probe.y), probe.attribute)
            << "(" << probe.x << "," << probe.y << ")";
    }
}

TEST(StaticScene, MatchesItsGolden) {
    StaticPicture p;
    test::expectMatchesGolden(p.screen, "static-scene");
}

TEST(StaticScene, TheWhiteStarChangesExactlyTheStarAndYellowRestoresIt) {
    StaticPicture p;
    const std::vector<Attribute> yellow = p.screen.raster();
    drawStar(p.screen, kYellow);
    EXPECT_EQ(p.screen.raster(), yellow) << "a yellow star redrawn changes nothing";

    // Each changed pixel must go from 14 to 15. The 539 is also the count of attribute 14 in the
    // whole picture, so no yellow pixel is left out.
    drawStar(p.screen, kWhite);
    int changed = 0;
    for (std::size_t i = 0; i < yellow.size(); ++i) {
        if (p.screen.raster()[i] != yellow[i]) {
            ++changed;
            EXPECT_EQ(yellow[i], 14);
            EXPECT_EQ(p.screen.raster()[i], 15);
        }
    }
    EXPECT_EQ(changed, 539);
    drawStar(p.screen, kYellow);
    EXPECT_EQ(p.screen.raster(), yellow);
}

TEST(LightData, HoldsExactlySixtyNumbersThenRaisesFour) {
    LightData data;
    EXPECT_EQ(data.readDataItem(), 6.0F);
    EXPECT_EQ(data.readDataItem(), 40.0F);
    // Two numbers are read above and this loop reads 57 more, so the next read is the 60th and
    // last.
    for (int i = 2; i < 59; ++i) {
        data.readDataItem();
    }
    EXPECT_EQ(data.readDataItem(), 56.0F);
    try {
        data.readDataItem();
        ADD_FAILURE() << "a 61st number was read";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.number(), 4);
    }
}

// The colours follow from the fixed time, so a change in how start-up draws its random numbers
// shows up here. Lights are numbered from 1 and the array from 0.
TEST(Lights, WorkedSeedGivesTheWorkedColours) {
    StartedScene s;
    const std::array<int, 30> expected{9, 10, 12, 13, 14, 15, 9, 11, 12, 13, 15, 9,  11, 12, 14,
                                       9, 10, 11, 12, 14, 15, 9, 11, 12, 13, 14, 15, 9,  11, 12};
    for (int i = 1; i <= 30; ++i) {
        EXPECT_EQ(s.scene.lights[i].lightColour,
                  static_cast<float>(expected[static_cast<std::size_t>(i - 1)]))
            << "light " << i;
    }
    EXPECT_EQ(s.screen.textCursor(), (TextCursor{20, 57}));
}

// What a light's cell shows.
enum class Look { Star, Dark, Glyph, Other };

// Compares the whole 8 x 14 cell, and unset glyph bits must be attribute 0, so a pixel left from
// an earlier glyph makes it fail. Rows and columns count from 1: row 6, column 40 starts at pixel
// (8 x 39, 14 x 5) = (312, 70).
bool cellShows(const Screen& screen, const Light& light, int code, Attribute attribute) {
    const int left = 8 * (toInteger(light.lightColumn) - 1);
    const int top = 14 * (toInteger(light.lightRow) - 1);
    const Glyph& bits = glyph(static_cast<std::uint8_t>(code));
    for (int y = 0; y < 14; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The highest bit of a glyph row is its leftmost pixel: x 0 reads bit 7 and x 7 reads
            // bit 0.
            const bool set = ((bits[static_cast<std::size_t>(y)] >> (7 - x)) & 1) != 0;
            if (screen.pixel(left + x, top + y) != (set ? attribute : 0)) {
                return false;
            }
        }
    }
    return true;
}

// The same glyph is dark in attribute 2 and lit in the light's own colour. Dark is tested first,
// so a light of colour 2 would read as Dark; the worked colours lie between 9 and 15.
Look lookOf(const Screen& screen, const Light& light) {
    const auto colour = static_cast<Attribute>(toInteger(light.lightColour));
    if (cellShows(screen, light, kAsteriskGlyphCode, colour)) {
        return Look::Star;
    }
    if (cellShows(screen, light, kSunGlyphCode, 2)) {
        return Look::Dark;
    }
    if (cellShows(screen, light, kSunGlyphCode, colour)) {
        return Look::Glyph;
    }
    return Look::Other;
}

std::vector<int> lightsShowing(const StartedScene& s, Look look) {
    std::vector<int> found;
    for (int i = 1; i <= 30; ++i) {
        if (lookOf(s.screen, s.scene.lights[i]) == look) {
            found.push_back(i);
        }
    }
    return found;
}

// The tree interior is attribute 0, like the unset bits of a glyph, so an asterisk changes just
// its set bits. The pixels that differ from the static picture must then number 30 times the set
// bits of one asterisk; stray drawing would add to that.
TEST(Lights, EveryLightShowsItsStarAndNothingElseOfThePictureChanged) {
    StartedScene s;
    StaticPicture p;
    EXPECT_EQ(lightsShowing(s, Look::Star).size(), 30U);
    int changed = 0;
    for (std::size_t i = 0; i < p.screen.raster().size(); ++i) {
        changed += p.screen.raster()[i] != s.screen.raster()[i] ? 1 : 0;
    }
    int glyphPixels = 0;
    for (int i = 1; i <= 30; ++i) {
        for (const std::uint8_t row : glyph(kAsteriskGlyphCode)) {
            glyphPixels += std::popcount(row);
        }
    }
    EXPECT_EQ(changed, glyphPixels) << "only the asterisks' pixels differ from the tree interior";
}

// A pick p stands for the lights p, p + 10 and p + 20: picks 8, 5 and 6 change nine lights and
// leave 21 stars. Three passes cover positions 1, 2, 4, 5, 6 and 8, so the other four positions
// keep 12 stars. The third pass repeats earlier picks and adds no new position.
TEST(Twinkle, WorkedSeedPicksAndLooksAfterOneAndThreePasses) {
    StartedScene s;
    s.passes(1);
    EXPECT_EQ((std::array{s.scene.pickA, s.scene.pickB, s.scene.pickC}), (std::array{8.0F, 5.0F, 6.0F}));
    EXPECT_EQ(lightsShowing(s, Look::Glyph), (std::vector<int>{5, 6, 8, 15, 16, 18, 25, 26, 28}));
    EXPECT_EQ(lightsShowing(s, Look::Star).size(), 21U);

    s.passes(1);
    EXPECT_EQ((std::array{s.scene.pickA, s.scene.pickB, s.scene.pickC}), (std::array{1.0F, 4.0F, 2.0F}));
    s.passes(1);
    EXPECT_EQ((std::array{s.scene.pickA, s.scene.pickB, s.scene.pickC}), (std::array{6.0F, 1.0F, 4.0F}));
    EXPECT_EQ(lightsShowing(s, Look::Star), (std::vector<int>{3, 7, 9, 10, 13, 17, 19, 20, 23, 27, 29, 30}));
    EXPECT_TRUE(lightsShowing(s, Look::Dark).empty());
    EXPECT_TRUE(lightsShowing(s, Look::Other).empty());
    test::expectMatchesGolden(s.screen, "worked-seed-3-passes");
}

TEST(Twinkle, APassHoldsFourPausesAndTheDarkPhaseShowsAWhiteStar) {
    StartedScene s;
    std::vector<std::pair<int, int>> starAndDark;  // star pixel (320,30), dark lights, at each pause
    // Runs inside each pause, so the screen is read in the middle of a pass. The star is white
    // (15) at the first pause, with all nine picked lights dark; by each later pause three more
    // are lit again: 9, 6, 3, 0.
    s.fake.pacing.onPause = [&] {
        starAndDark.emplace_back(s.screen.pixel(320, 30),
                                 static_cast<int>(lightsShowing(s, Look::Dark).size()));
    };
    s.passes(1);
    EXPECT_EQ(starAndDark, (std::vector<std::pair<int, int>>{{15, 9}, {14, 6}, {14, 3}, {14, 0}}));
    EXPECT_EQ(s.fake.pacing.pauses, 4);
}

TEST(Twinkle, APickOfAStateJustBelowAWholeTenthStaysBelowIt) {
    // r * 10 in single precision rounds up to a whole number for these states.
    const std::pair<std::uint32_t, int> cases[] = {
        {0xB33333, 7}, {0xE66666, 9}, {0x000000, 1}, {0xFFFFFF, 10}};
    for (const auto& [state, pick] : cases) {
        EXPECT_EQ(pickPosition(static_cast<float>(state) / 16777216.0F), pick) << std::hex << state;
    }
}

struct GoldenRun {
    const char* name;
    const char* golden;
    LocalTime time;
    int passes;
};

class GoldenRuns : public testing::TestWithParam<GoldenRun> {};

// Any seed and any number of passes give one picture only: the goldens pin a few of them.
TEST_P(GoldenRuns, MatchTheirPictures) {
    const GoldenRun& run = GetParam();
    LoggingMachine fake{false, false, run.time};
    Screen screen(fake.display);
    fake.display.attach(screen);
    RandomGenerator random;
    SceneState scene;
    startScene(screen, fake.machine, random, scene);
    for (int i = 0; i < run.passes; ++i) {
        runTwinkleCycle(screen, random, scene, fake.pacing, fake.machine.pauseLength);
    }
    test::expectMatchesGolden(screen, run.golden);
}

// The times are the first and last hundredth of the day and noon, with 0, 7 and 40 passes.
INSTANTIATE_TEST_SUITE_P(
    Scene, GoldenRuns,
    testing::Values(GoldenRun{"midnightNoPass", "midnight-no-pass", {0, 0, 0, 0}, 0},
                    GoldenRun{"lastHundredthSevenPasses", "last-hundredth-7-passes", {23, 59, 59, 99}, 7},
                    GoldenRun{"noonFortyPasses", "noon-40-passes", {12, 0, 0, 0}, 40}),
    test::CaseName{});

struct DriverCase {
    const char* name;
    std::vector<KeyResult> typed;
    // When true and no typed key is left, the next poll ends the program, as the case with no keys
    // shows.
    bool endsAfter;
    int passes;  // twinkle passes run before the end
};

class Driver : public testing::TestWithParam<DriverCase> {};

TEST_P(Driver, PollsBeforeEveryPassAndEndsOnASpace) {
    const DriverCase& c = GetParam();
    LoggingMachine fake{false, false, kWorkedTime};
    fake.keys.typed.assign(c.typed.begin(), c.typed.end());
    fake.keys.ended = c.endsAfter;
    Screen screen(fake.display);
    fake.display.attach(screen);
    RandomGenerator random;
    SceneState scene;
    EXPECT_THROW(runProgram(screen, fake.machine, fake.pacing, random, scene), ProgramEnd);
    // A pass holds four pauses, so one key before the space allows one pass and 4 pauses.
    EXPECT_EQ(fake.pacing.pauses, 4 * c.passes);
}

// The two-character keys need their length given because they start with a null character, which
// would otherwise end the string at once. In the redirected case the space is the third key, so
// two passes run and the c has no effect.
INSTANTIATE_TEST_SUITE_P(Scene, Driver,
                         testing::Values(DriverCase{"spaceTypedWhileDrawing", {" "}, false, 0},
                                         DriverCase{"oneKeyThenSpace", {"a", " "}, false, 1},
                                         DriverCase{
                                             "extendedKeysDoNotEnd",
                                             {std::string("\0;", 2), std::string("\0H", 2), "\x03", " "},
                                             false,
                                             3},
                                         DriverCase{"redirectedInputEnds", {"a", "b", " ", "c"}, true, 2},
                                         DriverCase{"emptyInputEndsAtOnce", {}, true, 0}),
                         test::CaseName{});

TEST(Driver, ADisplayWithoutTheModeStopsBeforeDrawing) {
    LoggingMachine fake;
    fake.display.hasMode9 = false;
    Screen screen(fake.display);
    RandomGenerator random;
    SceneState scene;
    try {
        runProgram(screen, fake.machine, fake.pacing, random, scene);
        ADD_FAILURE() << "the program ran without a display";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.number(), 5);
    }
    // The untouched start state shows that the error came before any random number was drawn.
    EXPECT_EQ(random.state(), RandomGenerator::kStartState) << "nothing after the mode set ran";
}

}  // namespace
}  // namespace glimmer
