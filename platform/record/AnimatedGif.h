#pragma once
// An animated GIF of sixteen-colour frames, encoded through giflib straight into a file as the
// frames come, so that a recording holds no more in memory however long it runs.
//
// The constructor writes the header: the logical screen with its global colour table and the
// application extension that loops the animation forever. Each addFrame() writes one graphic
// control extension (its delay, "leave in place" disposal, an optional transparent index) and one
// image: a rectangle of the logical screen, one colour index per pixel, with a local colour table
// when the frame's colours differ from the global ones. finish() writes the trailer; flushing and
// naming the file are the caller's.
//
// Every failure throws GifError with the cause: the system's for a failed write, else giflib's.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "screen/Screen.h"

struct GifFileType;

namespace glimmer {

class GifError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using ColourTable = PaletteRgb;

// The longest delay one frame can carry, in hundredths of a second.
inline constexpr int kMaxGifDelayCs = 65535;

struct GifFrame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;  // row by row, width * height entries below kAttributeCount
    ColourTable colours{};
    std::optional<std::uint8_t> transparentIndex;  // pixels of this index leave the previous frame
    int delayCs = 0;                               // 0 .. kMaxGifDelayCs
};

class AnimatedGif {
public:
    AnimatedGif(std::FILE* file, int widthPx, int heightPx, const ColourTable& globalColours);
    ~AnimatedGif();
    AnimatedGif(const AnimatedGif&) = delete;
    AnimatedGif& operator=(const AnimatedGif&) = delete;

    // Throws GifError, before writing anything, for a frame that does not lie inside the logical
    // screen or whose indices or delay are out of range.
    void addFrame(const GifFrame& frame);
    // Writes the trailer. The GIF takes no frames after this.
    void finish();

    // Where the encoder's bytes go.
    struct Sink {
        std::FILE* file = nullptr;
        int error = 0;  // errno of the first failed write
    };

private:
    struct Closer {
        void operator()(GifFileType* gif) const;
    };

    void check(int result) const;
    void checkFrame(const GifFrame& frame) const;

    Sink m_sink;  // declared first: closing the encoder still writes into it
    std::unique_ptr<GifFileType, Closer> m_gif;
    ColourTable m_globalColours;
    int m_widthPx;
    int m_heightPx;
};

}  // namespace glimmer
