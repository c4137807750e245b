/*
 * Works out in whole pixels where the picture goes, how large the first window is and how far to
 * enlarge before smoothing.
 */
#include "WindowPictureLayout.h"

#include <algorithm>
#include <cmath>

#include "screen/Screen.h"

namespace glimmer {

namespace {

constexpr int kAspectAcross = 4;
constexpr int kAspectDown = 3;

// The largest 4:3 size inside the given one.
WindowSize fitAspect(WindowSize bounds) {
    // The tighter side decides: 1920 x 1080 gives min(1920, 1440) = 1440 by 1080, which letterbox
    // centres at x = 240.
    const int width = std::min(bounds.widthPx, bounds.heightPx * kAspectAcross / kAspectDown);
    return WindowSize{width, width * kAspectDown / kAspectAcross};
}

// Adding half the source rounds to the nearest multiple: 960 over 350 is 1135 / 350 = 3.
int nearestWhole(int shown, int source) {
    return std::max(1, (shown + source / 2) / source);
}

}  // namespace

PixelRect letterbox(WindowSize window) {
    const WindowSize picture = fitAspect(window);
    return PixelRect{(window.widthPx - picture.widthPx) / 2, (window.heightPx - picture.heightPx) / 2,
                     picture.widthPx, picture.heightPx};
}

WindowSize defaultWindowSize(WindowSize usable, double scale) {
    // A size of 4:3 that rounds one side leaves a row or a column beside the picture.
    constexpr int kBlocksAt96Dpi = kPreferredWindowSize.widthPx / kAspectAcross;
    const auto preferredBlocks = std::lround(kBlocksAt96Dpi * scale);
    // For 1920 x 1040 at scale 1.5 the limits are 480, 480 and 346 blocks, giving 1384 x 1038.
    const long blocks = std::min(
        {preferredBlocks, long{usable.widthPx / kAspectAcross}, long{usable.heightPx / kAspectDown}});
    if (blocks * kAspectAcross < kSmallestWindowSize.widthPx) {
        return kSmallestWindowSize;
    }
    return WindowSize{static_cast<int>(blocks * kAspectAcross), static_cast<int>(blocks * kAspectDown)};
}

SharpFactor sharpFactor(PixelRect shown) {
    return SharpFactor{nearestWhole(shown.widthPx, kScreenWidthPx),
                       nearestWhole(shown.heightPx, kScreenHeightPx)};
}

}  // namespace glimmer
