// The encoder's count of compressed bits held against what giflib really writes, and the frames it
// makes for a recording read back as the pictures they stand for.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/record/AnimatedGif.h"
#include "platform/record/FrameChanges.h"
#include "platform/record/GifFrameEncoder.h"
#include "scene/Driver.h"
#include "scene/Twinkle.h"
#include "screen/Screen.h"
#include "services/Random.h"
#include "support/CaseName.h"
#include "support/LoggingMachine.h"

namespace glimmer {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The GIF that AnimatedGif writes of one frame on a screen of its size.
std::string encoded(const GifFrame& frame, const ColourTable& global) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::tmpfile());
    EXPECT_NE(file, nullptr);
    AnimatedGif gif(file.get(), frame.left + frame.width, frame.top + frame.height, global);
    gif.addFrame(frame);
    gif.finish();
    std::fflush(file.get());
    std::rewind(file.get());
    std::string bytes;
    for (int c = std::fgetc(file.get()); c != EOF; c = std::fgetc(file.get())) {
        bytes.push_back(static_cast<char>(c));
    }
    return bytes;
}

// The bytes of compressed data in each image of a GIF, without the code size that starts it and
// the lengths of its sub-blocks. Fails the test on a GIF it cannot walk.
std::vector<std::size_t> compressedBytesOfImages(const std::string& gif) {
    const auto byte = [&gif](std::size_t at) { return static_cast<std::uint8_t>(gif.at(at)); };
    const auto tableBytes = [](std::uint8_t flags) {
        return (flags & 0x80U) != 0 ? 3U << ((flags & 7U) + 1) : 0U;
    };
    const auto skipSubBlocks = [&](std::size_t at, std::size_t& payload) {
        for (std::size_t length = byte(at); length != 0; length = byte(at)) {
            payload += length;
            at += length + 1;
        }
        return at + 1;
    };
    std::vector<std::size_t> images;
    std::size_t at = 13 + tableBytes(byte(10));  // header, logical screen and its table
    while (at < gif.size() && byte(at) != 0x3B) {
        if (byte(at) == 0x21) {  // an extension: its label, then sub-blocks
            std::size_t ignored = 0;
            at = skipSubBlocks(at + 2, ignored);
        } else if (byte(at) == 0x2C) {  // an image: its descriptor, table, code size, data
            at += 10 + tableBytes(byte(at + 9)) + 1;
            std::size_t payload = 0;
            at = skipSubBlocks(at, payload);
            images.push_back(payload);
        } else {
            ADD_FAILURE() << "no GIF block starts at byte " << at;
            break;
        }
    }
    return images;
}

// The bytes the model's bits fill.
std::size_t bytesOfBits(std::size_t bits) {
    return (bits + 7) / 8;
}

// A small random generator of the test's own, so that a case stays what it is.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : m_state(seed) {}
    std::uint8_t below(std::uint32_t count) {
        m_state = m_state * 1664525U + 1013904223U;
        return static_cast<std::uint8_t>((m_state >> 16U) % count);
    }

private:
    std::uint32_t m_state;
};

ColourTable greys() {
    ColourTable table{};
    for (std::size_t index = 0; index < table.size(); ++index) {
        const auto level = static_cast<std::uint8_t>(index * 17);
        table[index] = Rgb{level, level, level};
    }
    return table;
}

struct ModelCase {
    const char* name;
    int width;
    int height;
    // The index of pixel (x, y); `noise` gives random indices.
    std::uint8_t (*pixel)(int x, int y, Noise& noise);
    std::optional<std::uint8_t> transparentIndex;
};

void PrintTo(const ModelCase& modelCase, std::ostream* out) {
    *out << modelCase.name;
}

GifFrame frameOf(const ModelCase& modelCase) {
    GifFrame frame{0, 0, modelCase.width, modelCase.height, {}, greys(), modelCase.transparentIndex, 10};
    Noise noise(12345);
    for (int y = 0; y < modelCase.height; ++y) {
        for (int x = 0; x < modelCase.width; ++x) {
            frame.indices.push_back(modelCase.pixel(x, y, noise));
        }
    }
    return frame;
}

class BitModel : public testing::TestWithParam<ModelCase> {};

TEST_P(BitModel, CountsTheBytesGiflibWrites) {
    const GifFrame frame = frameOf(GetParam());
    const std::vector<std::size_t> images = compressedBytesOfImages(encoded(frame, greys()));
    ASSERT_EQ(images.size(), 1U);
    EXPECT_EQ(bytesOfBits(compressedBits(frame)), images.front());
}

// Codes of 3, 4 and 5 bits (the pixels' 2, 3 and 4 and one more), a dictionary that fills and
// starts afresh many times over (noise), never (one colour) or just once, and a frame too small for
// the codes to widen.
INSTANTIATE_TEST_SUITE_P(
    Frames, BitModel,
    testing::Values(
        ModelCase{"OnePixel", 1, 1, [](int, int, Noise&) { return std::uint8_t{0}; }, std::nullopt},
        ModelCase{"OneColour", 320, 200, [](int, int, Noise&) { return std::uint8_t{1}; }, std::nullopt},
        ModelCase{"FourColourNoise", 300, 200, [](int, int, Noise& n) { return n.below(4); }, std::nullopt},
        ModelCase{"EightColourNoise", 256, 256, [](int, int, Noise& n) { return n.below(8); }, std::nullopt},
        ModelCase{"SixteenColourNoise", 300, 300, [](int, int, Noise& n) { return n.below(16); },
                  std::nullopt},
        ModelCase{"TransparentIndexWidensThePixels", 200, 150,
                  [](int x, int y, Noise& n) { return (x + y) % 7 == 0 ? std::uint8_t{5} : n.below(3); },
                  std::uint8_t{5}},
        ModelCase{"Stripes", 640, 480,
                  [](int x, int y, Noise&) { return static_cast<std::uint8_t>((x / 3 + y) % 6); },
                  std::nullopt},
        ModelCase{"SparseDots", 400, 300,
                  [](int, int, Noise& n) { return n.below(50) == 0 ? std::uint8_t{2} : std::uint8_t{0}; },
                  std::nullopt}),
    test::CaseName{});

// The codes widen when the dictionary reaches a power of two, the end code too when the last string
// just did: a run of lengths meets every case of where the data ends.
TEST(BitModel, CountsTheBytesOfNoiseOfEveryLength) {
    for (int width = 1; width <= 600; ++width) {
        GifFrame frame{0, 0, width, 1, {}, greys(), std::nullopt, 0};
        Noise noise(static_cast<std::uint32_t>(width));
        for (int x = 0; x < width; ++x) {
            frame.indices.push_back(noise.below(width % 2 == 0 ? 4 : 8));
        }
        const std::vector<std::size_t> images = compressedBytesOfImages(encoded(frame, greys()));
        ASSERT_EQ(images.size(), 1U);
        EXPECT_EQ(bytesOfBits(compressedBits(frame)), images.front()) << width << " pixels";
    }
}

// Every frame the encoder makes of a few twinkle passes, whichever way it wrote the unchanged
// pixels, against giflib's own compression of it.
TEST(BitModel, CountsEveryFrameOfARecordingAsGiflibWritesIt) {
    test::LoggingMachine fake;
    test::LoggingDisplay& display = fake.display;
    Screen screen(display);
    display.attach(screen);
    RandomGenerator random;
    SceneState scene;
    startScene(screen, fake.machine, random, scene);
    FrameChanges changes;
    std::optional<ColourFrame> first = changes.changesFor(screen, paletteRgb(screen.palette()));
    ASSERT_TRUE(first);
    const ColourTable global = globalColoursFor({&*first}, paletteRgb(screen.palette()));
    int frames = 0;
    fake.pacing.onPause = [&] {
        const std::optional<ColourFrame> change = changes.changesFor(screen, paletteRgb(screen.palette()));
        if (!change) {
            return;
        }
        const GifFrame frame = gifFrameOf(*change, global);
        const std::vector<std::size_t> images = compressedBytesOfImages(encoded(frame, global));
        ASSERT_EQ(images.size(), 1U);
        EXPECT_EQ(bytesOfBits(compressedBits(frame)), images.front())
            << "frame " << frames << ", " << frame.width << " x " << frame.height
            << (frame.transparentIndex ? " with a transparent index" : "");
        ++frames;
    };
    for (int pass = 0; pass < 3; ++pass) {
        runTwinkleCycle(screen, random, scene, fake.pacing, std::chrono::milliseconds{0});
    }
    EXPECT_GE(frames, 10);
}

}  // namespace
}  // namespace glimmer
