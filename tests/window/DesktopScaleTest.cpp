// The desktop's scale as GDK_SCALE and the X resources say it, and what is taken for a slip.

#include <gtest/gtest.h>

#include "platform/window/DesktopScale.h"
#include "support/CaseName.h"

namespace glimmer {
namespace {

struct ScaleCase {
    const char* name;
    // The value of GDK_SCALE comes first, the text of the X resources second. An empty text stands
    // for a missing hint.
    ScaleHints hints;
    double expected;
};

class Scale : public testing::TestWithParam<ScaleCase> {};

// Compares within a few units in the last place, since a scale such as 96.5 / 96 has no exact
// binary value.
TEST_P(Scale, FollowsTheFirstHintThatNamesOne) {
    EXPECT_DOUBLE_EQ(desktopScale(GetParam().hints), GetParam().expected);
}

// RESOURCE_MANAGER as xrdb leaves it: sorted, a tab after the colon.
constexpr std::string_view kGnomeAt192 =
    "Xcursor.size:\t48\nXft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n";

// 96 dpi is scale 1, so 144 gives 144 / 96 = 1.5 and 120 gives 1.25. A hint that is no plausible
// number is passed over, not rounded: "1000" yields to the 144 dpi behind it, and 20 dpi ends at
// 1.0. A valid GDK_SCALE of 1 still wins over 192 dpi.
INSTANTIATE_TEST_SUITE_P(
    DesktopScale, Scale,
    testing::Values(ScaleCase{"NoHint", {"", ""}, 1.0}, ScaleCase{"GdkScale", {"2", ""}, 2.0},
                    ScaleCase{"XftDpi", {"", kGnomeAt192}, 2.0},
                    ScaleCase{"XftDpiAlone", {"", "Xft.dpi: 144"}, 1.5},
                    ScaleCase{"XftDpiLastLineWithoutNewline", {"", "Xft.antialias:\t1\nXft.dpi:\t120"}, 1.25},
                    ScaleCase{"FractionalDpi", {"", "Xft.dpi:\t96.5\n"}, 96.5 / 96},
                    ScaleCase{"GdkScaleBeforeXftDpi", {"1", kGnomeAt192}, 1.0},
                    ScaleCase{"OtherDpiResourcesIgnored", {"", "Xft.dpisomething:\t200\n*dpi:\t300\n"}, 1.0},
                    ScaleCase{"GdkScaleNotANumber", {"two", kGnomeAt192}, 2.0},
                    ScaleCase{"GdkScaleWithTrailingText", {"2x", ""}, 1.0},
                    ScaleCase{"GdkScaleZero", {"0", ""}, 1.0},
                    ScaleCase{"GdkScaleHuge", {"1000", "Xft.dpi:\t144\n"}, 1.5},
                    ScaleCase{"XftDpiEmpty", {"", "Xft.dpi:\t\n"}, 1.0},
                    ScaleCase{"XftDpiNegative", {"", "Xft.dpi:\t-96\n"}, 1.0},
                    ScaleCase{"XftDpiTiny", {"", "Xft.dpi:\t20\n"}, 1.0}),
    test::CaseName{});

}  // namespace
}  // namespace glimmer
