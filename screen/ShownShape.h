#pragma once
// The raster was made for a screen of 4:3 shape, and every display shows it at that shape: its
// 640 x 350 pixels fill 640 x 480 when shown one to one across.

namespace glimmer {

inline constexpr int kShownWidthPx = 640;
inline constexpr int kShownHeightPx = 480;

// Nearest neighbour along one axis, with sourceLength pixels shown on targetLength: the source
// pixel under the centre of target pixel `target`, floor((target + 1/2) * source / target length).
constexpr int nearestSourcePixel(int target, int sourceLength, int targetLength) {
    return static_cast<int>((2LL * target + 1) * sourceLength / (2LL * targetLength));
}

}  // namespace glimmer
