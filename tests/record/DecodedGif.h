#pragma once
// An animated GIF read back through giflib's decoder and composed frame by frame the way a viewer
// shows it: each image is laid over what the frames before it left, its transparent pixels letting
// the old ones through. The composition is kept both as colour indices and as colours.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "screen/Screen.h"

namespace glimmer::test {

struct GifImage {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool localColours = false;
    int colourCount = 0;  // entries in the table the image is shown through
    int disposal = 0;
    int delayCs = 0;
    std::optional<int> transparentIndex;
};

struct ComposedFrame {
    GifImage image;
    std::vector<std::uint8_t> indices;  // whole canvas, row by row
    std::vector<Rgb> colours;           // whole canvas, row by row
};

struct DecodedGif {
    int width = 0;
    int height = 0;
    bool loopsForever = false;
    std::vector<ComposedFrame> frames;
};

// Fails the current test (and returns what it could read) when the file is not a readable GIF.
DecodedGif decodeGif(const std::filesystem::path& path);

}  // namespace glimmer::test
