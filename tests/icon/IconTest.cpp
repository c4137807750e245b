// The icon is the scene's own star and tree top, at the 4:3 shape the picture was made for.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "icon/IconPicture.h"
#include "platform/headless/IndexedPng.h"
#include "scene/StaticScene.h"
#include "support/FakeDisplay.h"
#include "support/TemporaryDirectory.h"

namespace glimmer {
namespace {

bool insideCut(int x, int y) {
    return x >= kIconCut.left && x < kIconCut.left + kIconCut.widthPx && y >= kIconCut.top &&
           y < kIconCut.top + kIconCut.heightPx;
}

// The whole star, with sky around it and the tree's tip under it, and nothing of the star cut off.
TEST(Icon, CutHoldsTheWholeStarAboveTheTreeInTheSky) {
    test::GraphicsScreen s;
    s.screen.setColours(10, 2);
    drawStaticScene(s.screen);
    int starInside = 0;
    for (int y = 0; y < kScreenHeightPx; ++y) {
        for (int x = 0; x < kScreenWidthPx; ++x) {
            if (s.screen.pixel(x, y) == kYellow) {
                ASSERT_TRUE(insideCut(x, y)) << "the star's pixel (" << x << ", " << y << ") is cut off";
                ++starInside;
            }
        }
    }
    EXPECT_GT(starInside, 0);
    const IconPicture cut = iconCutPicture();
    ASSERT_EQ(cut.attributes.size(), static_cast<std::size_t>(kIconCut.widthPx * kIconCut.heightPx));
    EXPECT_EQ(cut.attributes.front(), 3) << "sky in the top left corner";
    const auto bottomMiddle = std::size_t{kIconCut.heightPx - 1} * kIconCut.widthPx + kIconCut.widthPx / 2;
    EXPECT_EQ(cut.attributes[bottomMiddle], 0) << "the tree's green at the bottom in the middle";
}

// Square once its pixels have the aspect of 640 x 350 shown at 4:3, to within one screen pixel.
TEST(Icon, CutIsSquareAtTheFourToThreeShape) {
    const double pixelHeightInWidths = (4.0 / 3.0) / (static_cast<double>(kScreenWidthPx) / kScreenHeightPx);
    EXPECT_LT(std::abs(kIconCut.widthPx * pixelHeightInWidths - kIconCut.heightPx), 1.0);
}

// Scaled without blending: every size shows only the cut's colours, and even the smallest still
// has the star, the tree and the sky.
TEST(Icon, EverySizeShowsStarTreeAndSkyInTheScenesColours) {
    const IconPicture cut = iconCutPicture();
    for (const int side : {16, 32, 48, 64, 128, 256}) {
        const IconPicture icon = iconPicture(side);
        ASSERT_EQ(icon.attributes.size(), static_cast<std::size_t>(side * side)) << side;
        EXPECT_EQ(icon.palette, cut.palette) << side;
        std::array<int, kAttributeCount> seen{};
        for (const Attribute attribute : icon.attributes) {
            ++seen[attribute];
        }
        for (std::size_t attribute = 0; attribute < seen.size(); ++attribute) {
            const bool inCut =
                std::find(cut.attributes.begin(), cut.attributes.end(), attribute) != cut.attributes.end();
            EXPECT_TRUE(seen[attribute] == 0 || inCut) << side << " px shows attribute " << attribute;
        }
        EXPECT_GT(seen[kYellow], side * side / 50) << side << " px: the star";
        EXPECT_GT(seen[0], side * side / 10) << side << " px: the tree";
        EXPECT_GT(seen[3], side * side / 3) << side << " px: the sky";
    }
}

// What the build installs: each PNG is the icon of its size, and the SVG's rectangles, read back,
// cover the cut exactly once in exactly its colours.
TEST(IconMaker, WritesThePicturesTheWindowShows) {
    const test::TemporaryDirectory directory;
    const std::string command = "'" GLIMMER_ICON_MAKER "' '" + directory.path().string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto theme = directory.path() / "hicolor";
    for (const int side : {16, 32, 48, 64, 128, 256}) {
        const std::string size = std::to_string(side) + "x" + std::to_string(side);
        const IndexedImage image = readIndexedPng(theme / size / "apps" / "glimmer.png");
        const IconPicture icon = iconPicture(side);
        ASSERT_EQ(image.width, side);
        ASSERT_EQ(image.height, side);
        EXPECT_TRUE(std::equal(icon.attributes.begin(), icon.attributes.end(), image.indices.begin()))
            << size;
        for (std::size_t entry = 0; entry < icon.palette.size(); ++entry) {
            EXPECT_EQ(image.palette.at(entry), displayRgb(icon.palette[entry])) << size << " entry " << entry;
        }
    }

    const IconPicture cut = iconCutPicture();
    const std::string svg = test::fileBytes(theme / "scalable" / "apps" / "glimmer.svg");
    EXPECT_NE(svg.find("viewBox=\"0 0 96 70\" preserveAspectRatio=\"none\""), std::string::npos);
    std::vector<int> covered(cut.attributes.size(), 0);
    for (std::size_t at = svg.find("<rect "); at != std::string::npos; at = svg.find("<rect ", at + 1)) {
        int x = 0;
        int y = 0;
        int width = 0;
        unsigned hex = 0;
        ASSERT_EQ(
            std::sscanf(svg.c_str() + at, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"1\" fill=\"#%6x\"/>",
                        &x, &y, &width, &hex),
            4)
            << svg.substr(at, 80);
        const Rgb colour{static_cast<std::uint8_t>(hex >> 16U),
                         static_cast<std::uint8_t>((hex >> 8U) & 0xFFU),
                         static_cast<std::uint8_t>(hex & 0xFFU)};
        ASSERT_TRUE(x >= 0 && width > 0 && x + width <= cut.widthPx && y >= 0 && y < cut.heightPx)
            << svg.substr(at, 80);
        for (int column = x; column < x + width; ++column) {
            const auto pixel = static_cast<std::size_t>(y) * static_cast<std::size_t>(cut.widthPx) +
                               static_cast<std::size_t>(column);
            ++covered[pixel];
            ASSERT_EQ(colour, displayRgb(cut.palette[cut.attributes[pixel]]))
                << "at (" << column << ", " << y << ")";
        }
    }
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), static_cast<long>(covered.size()))
        << "every pixel of the cut is covered by exactly one rectangle";
}

}  // namespace
}  // namespace glimmer
