#include "AnimatedGif.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace glimmer {

namespace {

constexpr int kBitsPerPrimary = 8;
constexpr int kBackgroundIndex = 0;
constexpr char kLoopApplication[] = "NETSCAPE2.0";
constexpr int kLoopApplicationLength = 11;
// Sub-block 1 of the loop extension: a loop count of 0, which means forever.
constexpr std::array<GifByteType, 3> kLoopForever{1, 0, 0};

int putBytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* sink = static_cast<AnimatedGif::Sink*>(gif->UserData);
    const auto wanted = static_cast<std::size_t>(length);
    if (std::fwrite(data, 1, wanted, sink->file) != wanted) {
        sink->error = sink->error != 0 ? sink->error : (errno != 0 ? errno : EIO);
        return 0;
    }
    return length;
}

struct MapDeleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, MapDeleter>;

ColourMap colourMapOf(const ColourTable& colours, int entryCount = kAttributeCount) {
    std::array<GifColorType, kAttributeCount> entries{};
    std::transform(colours.begin(), colours.end(), entries.begin(), [](const Rgb& rgb) {
        return GifColorType{rgb.red, rgb.green, rgb.blue};
    });
    ColourMap map(GifMakeMapObject(entryCount, entries.data()));
    if (!map) {
        throw GifError("out of memory");
    }
    return map;
}

std::string describe(int errorCode) {
    const char* text = GifErrorString(errorCode);
    return text != nullptr ? text : "GIF error " + std::to_string(errorCode);
}

// The fewest bits per pixel, 2 at least, that hold every index up to `highest`: the codes of the
// compressed data start one bit wider than that.
int bitsPerPixelFor(int highest) {
    int bits = 2;
    while ((1 << bits) <= highest) {
        ++bits;
    }
    return bits;
}

int highestIndexOf(const GifFrame& frame) {
    std::uint8_t highest = frame.transparentIndex.value_or(0);
    for (const std::uint8_t index : frame.indices) {
        highest = std::max(highest, index);
    }
    return highest;
}

// The image is compressed with codes as narrow as its indices allow, however many colours the
// global table holds: giflib takes the width from the table, so it is given the table's narrower
// view for the time of the image.
class NarrowedGlobalTable {
public:
    NarrowedGlobalTable(GifFileType* gif, int bitsPerPixel)
        : m_map(gif->SColorMap), m_bits(m_map->BitsPerPixel) {
        m_map->BitsPerPixel = std::min(bitsPerPixel, m_bits);
    }
    ~NarrowedGlobalTable() { m_map->BitsPerPixel = m_bits; }
    NarrowedGlobalTable(const NarrowedGlobalTable&) = delete;
    NarrowedGlobalTable& operator=(const NarrowedGlobalTable&) = delete;

private:
    ColorMapObject* m_map;
    int m_bits;
};

void closeQuietly(GifFileType* gif) {
    int ignored = 0;
    EGifCloseFile(gif, &ignored);
}

}  // namespace

void AnimatedGif::Closer::operator()(GifFileType* gif) const {
    closeQuietly(gif);
}

AnimatedGif::AnimatedGif(std::FILE* file, int widthPx, int heightPx, const ColourTable& globalColours)
    : m_sink{file}, m_globalColours(globalColours), m_widthPx(widthPx), m_heightPx(heightPx) {
    int error = 0;
    m_gif.reset(EGifOpen(&m_sink, putBytes, &error));
    if (!m_gif) {
        throw GifError(describe(error));
    }
    // Delays, disposal and transparency are GIF89a features; the streaming encoder cannot see them
    // coming.
    EGifSetGifVersion(m_gif.get(), true);
    const ColourMap global = colourMapOf(globalColours);
    check(EGifPutScreenDesc(m_gif.get(), widthPx, heightPx, kBitsPerPrimary, kBackgroundIndex, global.get()));
    check(EGifPutExtensionLeader(m_gif.get(), APPLICATION_EXT_FUNC_CODE));
    check(EGifPutExtensionBlock(m_gif.get(), kLoopApplicationLength, kLoopApplication));
    check(EGifPutExtensionBlock(m_gif.get(), static_cast<int>(kLoopForever.size()), kLoopForever.data()));
    check(EGifPutExtensionTrailer(m_gif.get()));
}

AnimatedGif::~AnimatedGif() = default;

void AnimatedGif::check(int result) const {
    if (result == GIF_ERROR) {
        throw GifError(m_sink.error != 0 ? std::strerror(m_sink.error) : describe(m_gif->Error));
    }
}

void AnimatedGif::checkFrame(const GifFrame& frame) const {
    const bool inside = frame.left >= 0 && frame.top >= 0 && frame.width > 0 && frame.height > 0 &&
                        frame.left + frame.width <= m_widthPx && frame.top + frame.height <= m_heightPx;
    if (!inside) {
        throw GifError("a frame must lie inside the picture");
    }
    if (frame.indices.size() !=
        static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height)) {
        throw GifError("the pixel count of a frame does not match its width and height");
    }
    if (highestIndexOf(frame) >= static_cast<int>(kAttributeCount)) {
        throw GifError("a frame's colour index lies beyond its sixteen colours");
    }
    if (frame.delayCs < 0 || frame.delayCs > kMaxGifDelayCs) {
        throw GifError("a frame's delay must be 0 to 65535 hundredths of a second");
    }
}

void AnimatedGif::addFrame(const GifFrame& frame) {
    if (!m_gif) {
        throw GifError("the GIF is already finished");
    }
    checkFrame(frame);
    const GraphicsControlBlock control{
        DISPOSE_DO_NOT, false, frame.delayCs,
        frame.transparentIndex ? int{*frame.transparentIndex} : NO_TRANSPARENT_COLOR};
    std::array<GifByteType, 4> extension{};
    EGifGCBToExtension(&control, extension.data());
    check(EGifPutExtension(m_gif.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extension.size()),
                           extension.data()));
    const int bitsPerPixel = bitsPerPixelFor(highestIndexOf(frame));
    const ColourMap local =
        frame.colours == m_globalColours ? nullptr : colourMapOf(frame.colours, 1 << bitsPerPixel);
    const NarrowedGlobalTable narrowed(m_gif.get(), bitsPerPixel);
    check(
        EGifPutImageDesc(m_gif.get(), frame.left, frame.top, frame.width, frame.height, false, local.get()));
    // giflib masks the pixels in place, so they go through a copy: all the rows in one line, which
    // giflib takes as long as it holds no more than the image.
    std::vector<GifPixelType> pixels(frame.indices.begin(), frame.indices.end());
    check(EGifPutLine(m_gif.get(), pixels.data(), static_cast<int>(pixels.size())));
}

void AnimatedGif::finish() {
    if (!m_gif) {
        throw GifError("the GIF is already finished");
    }
    int error = 0;
    if (EGifCloseFile(m_gif.release(), &error) == GIF_ERROR) {
        throw GifError(m_sink.error != 0 ? std::strerror(m_sink.error) : describe(error));
    }
}

}  // namespace glimmer
