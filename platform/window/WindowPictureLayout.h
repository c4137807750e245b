#pragma once
// Where the 640 x 350 picture lands in a window of any size: shown at 4:3, as a 640 x 480 monitor
// shows it, as large as the window allows and centred, with bars of the border colour beside it.

#include "screen/ShownShape.h"

namespace glimmer {

struct PixelRect {
    int x = 0;
    int y = 0;
    int widthPx = 0;
    int heightPx = 0;

    [[nodiscard]] bool empty() const { return widthPx <= 0 || heightPx <= 0; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct WindowSize {
    int widthPx = 0;
    int heightPx = 0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// The first window on a 96 dpi screen: the picture twice as a 640 x 480 monitor shows it.
inline constexpr WindowSize kPreferredWindowSize{1280, 960};
inline constexpr WindowSize kSmallestWindowSize{320, 240};

// The largest 4:3 rectangle inside the window, centred.
PixelRect letterbox(WindowSize window);

// The first window's size: 1280 x 960 times the desktop's scale (1 at 96 dpi, 2 at 192) when the
// usable part of the screen holds it, else the largest that fits; always a whole number of 4 x 3
// blocks, so that the picture fills it to the last pixel.
WindowSize defaultWindowSize(WindowSize usable, double scale);

// Maps one axis of the picture (sourceLength pixels) onto targetLength pixels by nearest
// neighbour: each target pixel shows the source pixel under its centre.
class AxisScale {
public:
    AxisScale(int sourceLength, int targetLength) : m_source(sourceLength), m_target(targetLength) {}

    [[nodiscard]] int sourceOf(int target) const { return nearestSourcePixel(target, m_source, m_target); }
    // The first target pixel that shows `source`; firstTargetOf(sourceLength) is targetLength.
    [[nodiscard]] int firstTargetOf(int source) const {
        const long long twice = 2LL * source * m_target - m_source;
        if (twice <= 0) {
            return 0;
        }
        return static_cast<int>((twice + 2LL * m_source - 1) / (2LL * m_source));
    }

private:
    int m_source;
    int m_target;
};

// The whole multiple of the picture nearest to the size shown, at least 1 in each direction: a
// picture scaled up by it without smoothing and then smoothly to the final size looks sharp.
struct SharpFactor {
    int across = 1;
    int down = 1;
    friend bool operator==(const SharpFactor&, const SharpFactor&) = default;
};
SharpFactor sharpFactor(PixelRect shown);

}  // namespace glimmer
