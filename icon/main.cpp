// The build-time icon maker: draws the scene with the screen runtime and writes the icon theme's
// files under the directory given,
//
//   glimmer-icon DIRECTORY
//       DIRECTORY/hicolor/NxN/apps/glimmer.png      N = 16, 32, 48, 64, 128, 256
//       DIRECTORY/hicolor/scalable/apps/glimmer.svg
//
// The PNGs are palette-indexed, the SVG one rectangle per run of equal pixels in a row of the cut,
// stretched to the square: both show exactly the scene's pixels.

#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "IconPicture.h"
#include "platform/headless/IndexedPng.h"
#include "platform/headless/TemporaryFile.h"

namespace {

namespace fs = std::filesystem;
using glimmer::IconPicture;

// Draws the icon at several sizes and saves it in two formats. For each side listed here
// writeIcons has imageOf turn a scaled picture into an indexed image and writes it as a PNG; svgOf
// then builds one text from the unscaled cut. Failures travel as exceptions up to main, which
// prints the reason and returns kFailedExitCode, and files finished before the failure stay.
constexpr std::array<int, 6> kSidesPx{16, 32, 48, 64, 128, 256};
// Only the size the SVG declares; its rectangles are in pixels of the cut and do not depend on it.
constexpr int kScalableSidePx = 256;
constexpr int kUsageExitCode = 2;
constexpr int kFailedExitCode = 1;

glimmer::IndexedImage imageOf(const IconPicture& icon) {
    glimmer::IndexedImage image;
    image.width = icon.widthPx;
    image.height = icon.heightPx;
    image.indices.assign(icon.attributes.begin(), icon.attributes.end());
    // The whole palette is copied in order, used or not, because the indices are attributes that
    // select a colour by position.
    for (const glimmer::PaletteColour colour : icon.palette) {
        image.palette.push_back(glimmer::displayRgb(colour));
    }
    return image;
}

std::string hexColour(glimmer::Rgb colour) {
    // Exactly room for the hash sign, six digits and the closing NUL, so each channel must stay
    // within 255; 0, 170, 0 gives #00aa00.
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text.data();
}

std::string svgOf(const IconPicture& cut) {
    std::ostringstream svg;
    // The cut's 96 by 70 units fill a 256 by 256 square, so the two directions need different
    // scales; without preserveAspectRatio none a viewer would keep the cut's shape and leave bands
    // above and below.
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kScalableSidePx << "\" height=\""
        << kScalableSidePx << "\" viewBox=\"0 0 " << cut.widthPx << ' ' << cut.heightPx
        << "\" preserveAspectRatio=\"none\" shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < cut.heightPx; ++y) {
        const auto* row =
            &cut.attributes[static_cast<std::size_t>(y) * static_cast<std::size_t>(cut.widthPx)];
        for (int x = 0; x < cut.widthPx;) {
            int end = x + 1;
            // Attributes 2 2 2 5 from x = 0 stop end at 3, giving a rectangle 3 wide, and x goes
            // on from 3. Runs are split by attribute, even if two attributes show the same colour.
            while (end < cut.widthPx && row[end] == row[x]) {
                ++end;
            }
            svg << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << end - x
                << "\" height=\"1\" fill=\"" << hexColour(glimmer::displayRgb(cut.palette[row[x]]))
                << "\"/>\n";
            x = end;
        }
    }
    svg << "</svg>\n";
    return svg.str();
}

fs::path themePath(const fs::path& directory, const std::string& size, const char* file) {
    const fs::path folder = directory / "hicolor" / size / "apps";
    // Folders that already exist are no error here, so the icons can be written into the same
    // directory again.
    fs::create_directories(folder);
    return folder / file;
}

void writeIcons(const fs::path& directory) {
    for (const int side : kSidesPx) {
        const std::string size = std::to_string(side) + "x" + std::to_string(side);
        glimmer::writeIndexedPng(imageOf(glimmer::iconPicture(side)),
                                 themePath(directory, size, "glimmer.png"));
    }
    const fs::path svgPath = themePath(directory, "scalable", "glimmer.svg");
    const std::string svg = svgOf(glimmer::iconCutPicture());
    glimmer::TemporaryFile file(svgPath);
    if (std::fwrite(svg.data(), 1, svg.size(), file.stream()) != svg.size()) {
        throw std::runtime_error("cannot write " + svgPath.string());
    }
    // Reached only when fwrite took the full length; a short write throws before the commit.
    file.commit();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: glimmer-icon DIRECTORY\n";
        return kUsageExitCode;
    }
    try {
        writeIcons(argv[1]);
    } catch (const std::exception& error) {
        std::cerr << "glimmer-icon: " << error.what() << '\n';
        return kFailedExitCode;
    }
    return 0;
}
