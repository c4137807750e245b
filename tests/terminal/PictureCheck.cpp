/*
 * Checks the image a modelled terminal shows against the screen's raster, pixel by pixel. Both
 * picture comparisons pass a glass, current or as of the last refresh, to one routine that asks
 * expectedSample() for each colour inside the layout and wants no image outside it. The remaining
 * functions tell which renderings left images in a byte stream.
 */
#include "PictureCheck.h"

#include <cmath>
#include <cstdlib>

namespace glimmer::test {

namespace {

// The tolerance holds for each primary by itself and includes its bound: with 3, a red of 100
// matches 103 but not 104.
bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

std::string describe(const std::optional<Rgb>& colour) {
    if (!colour) {
        return "no image";
    }
    return "(" + std::to_string(colour->red) + "," + std::to_string(colour->green) + "," +
           std::to_string(colour->blue) + ")";
}

std::string glassDifference(const Glass& glass, const TerminalModel& model, const Screen& screen,
                            const PictureLayout& layout, int tolerance) {
    const int glassWidth = model.columns() * model.cellWidthPx();
    const int glassHeight = model.rows() * model.cellHeightPx();
    // Checked first because the loops index the glass row by row with the model's width; an empty
    // glass is reported here too.
    if (glass.size() != static_cast<std::size_t>(glassWidth) * static_cast<std::size_t>(glassHeight)) {
        return "no glass of the terminal's size";
    }
    const int left = layout.column * model.cellWidthPx();
    const int top = layout.row * model.cellHeightPx();
    long wrong = 0;
    std::string first;
    for (int y = 0; y < glassHeight; ++y) {
        for (int x = 0; x < glassWidth; ++x) {
            const std::optional<Rgb>& shown =
                glass[static_cast<std::size_t>(y) * static_cast<std::size_t>(glassWidth) +
                      static_cast<std::size_t>(x)];
            const bool inside =
                x >= left && x < left + layout.widthPx && y >= top && y < top + layout.heightPx;
            // Stays empty outside the picture, so a stray pixel there is reported as expecting "no
            // image".
            std::optional<Rgb> wanted;
            if (inside) {
                wanted = expectedSample(screen, layout, x - left, y - top);
            }
            const bool right = inside ? shown && near(*shown, *wanted, tolerance) : !shown;
            // The count rises for each wrong pixel, but only the first, in row order from the top
            // left, is described.
            if (!right && wrong++ == 0) {
                first = "first at terminal pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                        "): shows " + describe(shown) + ", expected " + describe(wanted);
            }
        }
    }
    if (wrong == 0) {
        return {};
    }
    return std::to_string(wrong) + " pixels wrong; " + first;
}

}  // namespace

// Half a sample is added to measure from the centre. In a layout twice the raster's width, samples
// 0 and 1 fall at 0.25 and 0.75, both raster pixel 0, and sample 2 at 1.25, pixel 1. Samples from
// 0 up to the layout's size stay within the raster.
Rgb expectedSample(const Screen& screen, const PictureLayout& layout, int sampleX, int sampleY) {
    const auto x = static_cast<int>(std::floor((sampleX + 0.5) * kScreenWidthPx / layout.widthPx));
    const auto y = static_cast<int>(std::floor((sampleY + 0.5) * kScreenHeightPx / layout.heightPx));
    return displayRgb(screen.palette()[screen.pixel(x, y)]);
}

std::string pictureDifference(const TerminalModel& model, const Screen& screen, const PictureLayout& layout,
                              int tolerance) {
    return glassDifference(model.glass(), model, screen, layout, tolerance);
}

std::string pictureDifferenceAtLastRefresh(const TerminalModel& model, const Screen& screen,
                                           const PictureLayout& layout, int tolerance) {
    return glassDifference(model.glassAtLastRefresh(), model, screen, layout, tolerance);
}

std::vector<Rendering> imageRenderingsIn(std::string_view bytes) {
    std::vector<Rendering> found;
    for (const TerminalProtocol& protocol : kTerminalProtocols) {
        // An empty start would be found in any bytes, so rows without one are skipped. Each row
        // adds its rendering once, however many images the bytes hold.
        if (!protocol.imageStart.empty() && bytes.find(protocol.imageStart) != std::string_view::npos) {
            found.push_back(protocol.rendering);
        }
    }
    return found;
}

std::vector<Rendering> imagesDrawnBy(Rendering rendering) {
    if (protocolOf(rendering).imageStart.empty()) {
        return {};
    }
    return {rendering};
}

}  // namespace glimmer::test
