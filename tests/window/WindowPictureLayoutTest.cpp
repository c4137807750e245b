#include <gtest/gtest.h>

#include <ostream>

#include "platform/window/WindowPictureLayout.h"
#include "screen/Screen.h"
#include "support/CaseName.h"

namespace glimmer {

void PrintTo(const PixelRect& rect, std::ostream* out) {
    *out << rect.widthPx << "x" << rect.heightPx << "+" << rect.x << "+" << rect.y;
}

void PrintTo(const WindowSize& size, std::ostream* out) {
    *out << size.widthPx << "x" << size.heightPx;
}

namespace {

struct LetterboxCase {
    const char* name;
    WindowSize window;
    PixelRect picture;
    SharpFactor sharp;
};

class Letterbox : public testing::TestWithParam<LetterboxCase> {};

TEST_P(Letterbox, CentresTheLargestFourByThreePicture) {
    EXPECT_EQ(letterbox(GetParam().window), GetParam().picture);
    EXPECT_EQ(sharpFactor(GetParam().picture), GetParam().sharp);
}

INSTANTIATE_TEST_SUITE_P(PictureLayout, Letterbox,
                         testing::Values(LetterboxCase{"Default", {1280, 960}, {0, 0, 1280, 960}, {2, 3}},
                                         LetterboxCase{"Wide", {1000, 600}, {100, 0, 800, 600}, {1, 2}},
                                         LetterboxCase{"Tall", {640, 1000}, {0, 260, 640, 480}, {1, 1}},
                                         LetterboxCase{"FullHd", {1920, 1080}, {240, 0, 1440, 1080}, {2, 3}},
                                         LetterboxCase{"OddPixels", {641, 481}, {0, 0, 641, 480}, {1, 1}},
                                         LetterboxCase{"Tiny", {3, 1}, {1, 0, 1, 0}, {1, 1}}),
                         test::CaseName{});

TEST(PictureLayout, DefaultWindowIsTwiceTheMonitorWhenTheScreenHasRoom) {
    EXPECT_EQ(defaultWindowSize({1920, 1040}), (WindowSize{1280, 960}));
    EXPECT_EQ(defaultWindowSize({1280, 960}), (WindowSize{1280, 960}));
    EXPECT_EQ(defaultWindowSize({1366, 740}), (WindowSize{986, 739}));
    EXPECT_EQ(defaultWindowSize({1024, 768}), (WindowSize{1024, 768}));
    EXPECT_EQ(defaultWindowSize({200, 100}), kSmallestWindowSize);
}

// Every window pixel shows exactly one raster pixel, and firstTargetOf finds where each begins.
TEST(PictureLayout, AxisScaleTilesTheTargetWithoutGapsOrOverlaps) {
    for (const int source : {kScreenWidthPx, kScreenHeightPx}) {
        for (const int target : {1, 200, 349, 350, 351, 480, 699, 960, 1080, 2160}) {
            const AxisScale scale(source, target);
            EXPECT_EQ(scale.firstTargetOf(0), 0);
            EXPECT_EQ(scale.firstTargetOf(source), target);
            for (int t = 0; t < target; ++t) {
                const int shown = scale.sourceOf(t);
                ASSERT_LE(scale.firstTargetOf(shown), t) << source << " onto " << target << " at " << t;
                ASSERT_GT(scale.firstTargetOf(shown + 1), t) << source << " onto " << target << " at " << t;
            }
        }
    }
}

}  // namespace
}  // namespace glimmer
