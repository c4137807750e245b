/*
 * Checks the golden comparison itself: when a picture passes, what a failure says, and which files
 * it leaves behind. The fixture first writes a golden of the attribute boxes into a temporary
 * directory, then each of its tests changes the screen or the golden and compares again. Two
 * further groups need no files: one compares images of different sizes directly, the other maps
 * the update variable's value to a mode.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "Pictures.h"
#include "support/CaseName.h"
#include "support/Golden.h"
#include "support/TemporaryDirectory.h"

namespace glimmer {
namespace {

using test::GoldenMode;
using test::HeadlessScreen;
using test::px;
using testing::HasSubstr;

// Goldens and evidence in a directory of the test's own, starting from a golden of the boxes.
class GoldenComparison : public testing::Test {
protected:
    // Update mode writes the golden that the tests then compare with. EXPECT is used because a
    // fatal ASSERT cannot return from a constructor.
    GoldenComparison() {
        test::drawAttributeBoxes(s.screen);
        EXPECT_TRUE(test::matchesGolden(s.screen, "boxes", places, GoldenMode::Update));
    }

    // Meant for comparisons that must fail: a match is itself recorded as a test failure.
    [[nodiscard]] std::string failureOf(const Screen& screen) const {
        const testing::AssertionResult result =
            test::matchesGolden(screen, "boxes", places, GoldenMode::Compare);
        EXPECT_FALSE(result);
        return result.message();
    }

    test::TemporaryDirectory directory;
    // Members are initialised in the order declared: places needs directory, and actualPath needs
    // places, so they cannot be reordered.
    test::GoldenPlaces places{directory.path() / "golden", directory.path() / "build"};
    std::filesystem::path actualPath = places.actualDir / "boxes.actual.png";
    HeadlessScreen s;
};

TEST_F(GoldenComparison, SamePictureMatchesAndLeavesNoEvidence) {
    EXPECT_TRUE(test::matchesGolden(s.screen, "boxes", places, GoldenMode::Compare));
    EXPECT_FALSE(std::filesystem::exists(actualPath));
}

TEST_F(GoldenComparison, DifferentPixelsGiveTheCountAndFirstPixelAndKeepTheActualPicture) {
    // A 40 x 30 patch of background below the box of attribute 1 turns to 12.
    s.screen.fillBox(px(42), px(300), px(81), px(329), 12);

    const std::string message = failureOf(s.screen);

    EXPECT_THAT(message, HasSubstr("1200 of 224000 pixels differ"));
    EXPECT_THAT(message, HasSubstr("the first at (42, 300) is attribute 12 where the golden has 0"));
    EXPECT_THAT(message, HasSubstr(actualPath.string()));
    ASSERT_TRUE(std::filesystem::exists(actualPath));
    EXPECT_EQ(readIndexedPng(actualPath), indexedImageOf(s.screen));
    // Comparing must leave the golden alone, so its pixel (42, 300) still has background 0.
    EXPECT_EQ(readIndexedPng(places.goldenDir / "boxes.png").indices[300 * kScreenWidthPx + 42], 0);

    test::drawAttributeBoxes(s.screen);
    EXPECT_TRUE(test::matchesGolden(s.screen, "boxes", places, GoldenMode::Compare));
    EXPECT_FALSE(std::filesystem::exists(actualPath)) << "stale evidence is cleared";
}

TEST_F(GoldenComparison, DifferentPaletteIsAMismatchEvenWithTheSamePixels) {
    // Changes colours without redrawing, so only the palette may be reported.
    s.screen.setColours(10, 3);

    const std::string message = failureOf(s.screen);

    EXPECT_THAT(message, HasSubstr("1 of 16 palette entries differ; the first, entry 0, is (0, "
                                   "170, 170) where the golden has (0, 170, 0)"));
    EXPECT_THAT(message, testing::Not(HasSubstr("pixels differ")));
}

TEST_F(GoldenComparison, MissingGoldenFailsAndNamesTheScriptThatWritesIt) {
    std::filesystem::remove(places.goldenDir / "boxes.png");

    const std::string message = failureOf(s.screen);

    EXPECT_THAT(message, HasSubstr((places.goldenDir / "boxes.png").string()));
    EXPECT_THAT(message, HasSubstr("scripts/update-goldens.sh"));
    // The actual picture is kept even when there is no golden to compare it with.
    EXPECT_TRUE(std::filesystem::exists(actualPath));
}

TEST(GoldenDifference, PicturesOfAnotherSizeAreNotComparedPixelByPixel) {
    // The golden comes first and the picture second, which decides the wording of the message.
    const IndexedImage small{2, 1, {0, 1}, {Rgb{0, 0, 0}, Rgb{255, 255, 255}}};
    const IndexedImage wide{3, 1, {0, 1, 1}, small.palette};
    EXPECT_EQ(test::describeDifference(small, wide), "the picture is 3 x 1 where the golden is 2 x 1");
    EXPECT_EQ(test::describeDifference(small, small), "");
}

struct ModeCase {
    const char* name;
    const char* value;
    // Empty when the value is neither accepted as compare nor as update.
    std::optional<GoldenMode> mode;
};

class GoldenModeSetting : public testing::TestWithParam<ModeCase> {};

TEST_P(GoldenModeSetting, FollowsTheUpdateVariable) {
    EXPECT_EQ(test::goldenModeFrom(GetParam().value), GetParam().mode);
}

// Only "1" updates; unset, empty and "0" compare, and "yes" yields no mode at all.
INSTANTIATE_TEST_SUITE_P(Cases, GoldenModeSetting,
                         testing::Values(ModeCase{"Unset", nullptr, GoldenMode::Compare},
                                         ModeCase{"Empty", "", GoldenMode::Compare},
                                         ModeCase{"Zero", "0", GoldenMode::Compare},
                                         ModeCase{"One", "1", GoldenMode::Update},
                                         ModeCase{"Other", "yes", std::nullopt}),
                         test::CaseName{});

}  // namespace
}  // namespace glimmer
