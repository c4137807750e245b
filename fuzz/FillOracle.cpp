/*
 * Judges a flood fill by working out, from the raster as it was before, which pixels the seed can
 * reach without crossing the border, and comparing that region with the raster afterwards. The
 * drawing state is checked first, then a seed off the screen, then stray changes, and last whether
 * the region was painted throughout.
 */
#include "FillOracle.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace glimmer {

namespace {

std::size_t at(int x, int y) {
    return static_cast<std::size_t>(y) * kScreenWidthPx + static_cast<std::size_t>(x);
}

// 1 for the pixels joined to the seed through edge neighbours that are not border pixels.
std::vector<std::uint8_t> regionOf(const std::vector<Attribute>& raster, int seedX, int seedY,
                                   Attribute border) {
    std::vector<std::uint8_t> inside(raster.size(), 0);
    // A seed on the border gives an empty region, so the caller then accepts no changed pixel at
    // all.
    if (raster[at(seedX, seedY)] == border) {
        return inside;
    }
    std::vector<std::size_t> pending{at(seedX, seedY)};
    inside[pending.back()] = 1;
    // Pixels are marked when pushed, not when popped, so none is queued twice and the loop must
    // end.
    auto visit = [&](std::size_t next) {
        if (inside[next] == 0 && raster[next] != border) {
            inside[next] = 1;
            pending.push_back(next);
        }
    };
    while (!pending.empty()) {
        const std::size_t pixel = pending.back();
        pending.pop_back();
        // Rows lie end to end in the raster: without the column, the left neighbour of x = 0 would
        // be the last pixel of the row above.
        const std::size_t x = pixel % kScreenWidthPx;
        if (x > 0) {
            visit(pixel - 1);
        }
        if (x + 1 < kScreenWidthPx) {
            visit(pixel + 1);
        }
        if (pixel >= kScreenWidthPx) {
            visit(pixel - kScreenWidthPx);
        }
        if (pixel + kScreenWidthPx < raster.size()) {
            visit(pixel + kScreenWidthPx);
        }
    }
    return inside;
}

bool onScreen(Coord x, Coord y) {
    return x >= 0 && x < kScreenWidthPx && y >= 0 && y < kScreenHeightPx;
}

}  // namespace

bool fillKeptToItsRegion(const std::vector<Attribute>& before, const Screen& after,
                         const FillOutcome& outcome) {
    const std::vector<Attribute>& pixels = after.raster();
    if (after.drawingAttribute() != outcome.paint ||
        !(after.lastPoint() == LastPoint{outcome.x, outcome.y, 128, 128})) {
        return false;
    }
    // This must come before the region is sought, since the seed is used there as an index
    // unchecked.
    if (!onScreen(outcome.x, outcome.y)) {
        return pixels == before;
    }
    const std::vector<std::uint8_t> region = regionOf(before, outcome.x, outcome.y, outcome.border);
    bool regionHeldPaint = false;
    for (std::size_t i = 0; i < before.size(); ++i) {
        regionHeldPaint = regionHeldPaint || (region[i] != 0 && before[i] == outcome.paint);
        if (pixels[i] != before[i] && (region[i] == 0 || pixels[i] != outcome.paint)) {
            return false;
        }
    }
    // An unfinished fill, or paint already in the region, excuses pixels left unpainted, but not
    // the strays refused above.
    if (!outcome.finished || regionHeldPaint) {
        return true;
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (region[i] != 0 && pixels[i] != outcome.paint) {
            return false;
        }
    }
    return true;
}

}  // namespace glimmer
