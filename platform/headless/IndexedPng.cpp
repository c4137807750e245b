/*
 * Encodes and decodes palette pictures with libpng, whose input and output run through callbacks
 * on a stdio stream. Both writers wrap their pixels in a PictureView for writePicture, which
 * checks the picture, encodes it into a TemporaryFile and commits that last. A libpng error is
 * recorded in the PngTrouble shared by the callbacks and jumps back to the setjmp in encode or
 * decode; these return false, and their caller, whose frame the jump does not skip, turns the
 * record into a PngError.
 */
#include "IndexedPng.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

#include "TemporaryFile.h"
#include "services/ShownText.h"

namespace glimmer {

namespace {

constexpr int kBitDepth = 8;
// readIndexedPng consumes these bytes itself, and decode must tell libpng so; the two have to
// agree.
constexpr std::size_t kSignatureBytes = 8;
constexpr std::size_t kMaxPaletteEntries = 256;
constexpr std::size_t kMessageLength = 200;
// Bounds both directions: checkImage refuses larger pictures to write, and decode hands it to
// libpng as the limit for reading.
constexpr png_uint_32 kMaxSidePx = 4096;

// What went wrong inside libpng. Plain data: libpng leaves its callers by longjmp, which must not
// jump over anything with a destructor.
struct PngTrouble {
    // Borrowed: the TemporaryFile or readIndexedPng's unique_ptr closes it.
    std::FILE* file = nullptr;
    int errorNumber = 0;  // errno of a failed read or write; 0 when libpng itself complained
    std::array<char, kMessageLength> message{};
};

std::string causeOf(int errorNumber) {
    return std::generic_category().message(errorNumber);
}

// The system's reason wins over libpng's message, so a full disk is reported as such and not as
// "write failed".
std::string causeOf(const PngTrouble& trouble) {
    return trouble.errorNumber != 0 ? causeOf(trouble.errorNumber) : std::string(trouble.message.data());
}

PngError failure(const char* verb, const std::filesystem::path& path, const std::string& cause) {
    return PngError(std::string("cannot ") + verb + " \"" + shownSafely(path.string()) + "\": " + cause);
}

[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
    auto* trouble = static_cast<PngTrouble*>(png_get_error_ptr(png));
    std::snprintf(trouble->message.data(), trouble->message.size(), "%s", message);
    // libpng requires that its error handler does not return. The message is copied beforehand,
    // since the text may not outlive the jump.
    png_longjmp(png, 1);
}

// Warnings do not stop the work, and library code does not print.
void onPngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

void writeBytes(png_structp png, png_bytep data, std::size_t length) {
    auto* trouble = static_cast<PngTrouble*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, trouble->file) != length) {
        // Saved at once, before a later call can overwrite errno.
        trouble->errorNumber = errno;
        png_error(png, "write failed");
    }
}

// The stream is flushed once, when the file is complete.
void flushBytes(png_structp /*png*/) {}

void readBytes(png_structp png, png_bytep data, std::size_t length) {
    auto* trouble = static_cast<PngTrouble*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, trouble->file) != length) {
        // A short read without a stream error is a truncated file: errorNumber stays 0, so causeOf
        // falls back to the message given below.
        if (std::ferror(trouble->file) != 0) {
            trouble->errorNumber = errno;
        }
        png_error(png, "the file ends early");
    }
}

// Owns libpng's two write structures. libpng keeps the address of the PngTrouble, which therefore
// has to be declared before this object and outlive it.
class PngWriteStruct {
public:
    explicit PngWriteStruct(PngTrouble& trouble)
        : m_png(png_create_write_struct(PNG_LIBPNG_VER_STRING, &trouble, onPngError, onPngWarning)),
          m_info(m_png != nullptr ? png_create_info_struct(m_png) : nullptr) {}
    // libpng accepts null pointers here, so a half-failed construction needs no case of its own.
    ~PngWriteStruct() { png_destroy_write_struct(&m_png, &m_info); }
    PngWriteStruct(const PngWriteStruct&) = delete;
    PngWriteStruct& operator=(const PngWriteStruct&) = delete;

    // A null m_info covers both failures, since it is not created without m_png.
    [[nodiscard]] bool ready() const { return m_info != nullptr; }
    [[nodiscard]] png_structp png() const { return m_png; }
    [[nodiscard]] png_infop info() const { return m_info; }

private:
    // Must stay declared before m_info, whose initialiser reads it: members are initialised in
    // order of declaration.
    png_structp m_png;
    png_infop m_info;
};

// The reading counterpart of PngWriteStruct, under the same rules for lifetime and member order.
class PngReadStruct {
public:
    explicit PngReadStruct(PngTrouble& trouble)
        : m_png(png_create_read_struct(PNG_LIBPNG_VER_STRING, &trouble, onPngError, onPngWarning)),
          m_info(m_png != nullptr ? png_create_info_struct(m_png) : nullptr) {}
    ~PngReadStruct() { png_destroy_read_struct(&m_png, &m_info, nullptr); }
    PngReadStruct(const PngReadStruct&) = delete;
    PngReadStruct& operator=(const PngReadStruct&) = delete;

    [[nodiscard]] bool ready() const { return m_info != nullptr; }
    [[nodiscard]] png_structp png() const { return m_png; }
    [[nodiscard]] png_infop info() const { return m_info; }

private:
    png_structp m_png;
    png_infop m_info;
};

// Deflate takes about 2^(window bits + 2) + 2^(memory level + 9) bytes: 16 KiB + 16 KiB with 12
// and 5, against 128 KiB + 128 KiB with zlib's usual 15 and 8.
constexpr int kDeflateWindowBits = 12;
constexpr int kDeflateMemoryLevel = 5;

// The pixels and colours of a picture to write, wherever they are kept: a screen is written from
// its own raster, without a copy.
struct PictureView {
    int width;
    int height;
    const std::uint8_t* indices;
    // Kept apart from width and height so that checkImage can compare them before a row is read.
    std::size_t count;
    // A reference, so the palette must outlive the view just as the pixels must.
    const std::vector<Rgb>& palette;
};

// libpng may longjmp back into these two: their frames hold nothing with a destructor.
bool encode(png_structp png, png_infop info, const PictureView& image) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height),
                 kBitDepth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Room for the largest palette checkImage lets through; the transform below has no bound of
    // its own.
    std::array<png_color, kMaxPaletteEntries> colours{};
    std::transform(image.palette.begin(), image.palette.end(), colours.begin(), [](const Rgb& rgb) {
        return png_color{rgb.red, rgb.green, rgb.blue};
    });
    // The real entry count goes into the file, not the 256 of the array, so a palette of 16 reads
    // back as 16.
    png_set_PLTE(png, info, colours.data(), static_cast<int>(image.palette.size()));
    // A picture of long single-colour runs compresses as well in a small window; the default one
    // would more than double the memory of a whole headless run.
    png_set_compression_window_bits(png, kDeflateWindowBits);
    png_set_compression_mem_level(png, kDeflateMemoryLevel);
    // Rows of few colours need no filter: every filter trial would only cost time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    const auto width = static_cast<std::size_t>(image.width);
    for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); ++y) {
        png_write_row(png, image.indices + y * width);
    }
    png_write_end(png, info);
    return true;
}

bool decode(png_structp png, png_infop info, IndexedImage& image) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_sig_bytes(png, static_cast<int>(kSignatureBytes));
    // Set before the header is read, so an oversized picture fails there and the raster allocated
    // below stays within 4096 x 4096 bytes, 16 MiB.
    png_set_user_limits(png, kMaxSidePx, kMaxSidePx);
    png_read_info(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
        png_error(png, "the picture is not palette-indexed");
    }
    // Spreads pixels of 1, 2 or 4 bits to a byte each, so a row fills exactly width bytes. It has
    // to precede png_read_update_info, which puts the transformations into effect.
    png_set_packing(png);
    // 7 for an interlaced picture, otherwise 1. Each pass runs over all rows of the same buffer
    // and fills in further pixels, so the buffer must be kept between passes.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    image.width = static_cast<int>(png_get_image_width(png, info));
    image.height = static_cast<int>(png_get_image_height(png, info));
    const auto width = static_cast<std::size_t>(image.width);
    const auto height = static_cast<std::size_t>(image.height);
    image.indices.assign(width * height, 0);
    png_colorp colours = nullptr;
    int colourCount = 0;
    png_get_PLTE(png, info, &colours, &colourCount);
    image.palette.clear();
    for (int i = 0; i < colourCount; ++i) {
        image.palette.push_back(Rgb{colours[i].red, colours[i].green, colours[i].blue});
    }
    for (int pass = 0; pass < passes; ++pass) {
        for (std::size_t y = 0; y < height; ++y) {
            png_read_row(png, &image.indices[y * width], nullptr);
        }
    }
    // Reads on to the end chunk, so a file cut off after its last row still fails.
    png_read_end(png, nullptr);
    return true;
}

// The order matters: sides of at least 1 and a matching count guarantee that the search for the
// highest index has a pixel to look at and stays inside the raster.
void checkImage(const PictureView& image, const std::filesystem::path& path) {
    const auto fits = [](int side) { return side > 0 && side <= static_cast<int>(kMaxSidePx); };
    if (!fits(image.width) || !fits(image.height)) {
        throw failure("write", path, "a picture must be 1 to 4096 pixels on each side");
    }
    if (image.count != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
        throw failure("write", path, "the pixel count does not match the width and height");
    }
    if (image.palette.empty() || image.palette.size() > kMaxPaletteEntries) {
        throw failure("write", path, "a palette must have 1 to 256 entries");
    }
    const auto highest = *std::max_element(image.indices, image.indices + image.count);
    // With 16 entries, index 15 passes and 16 is refused.
    if (highest >= image.palette.size()) {
        throw failure("write", path, "a pixel's index lies beyond the palette");
    }
}

std::vector<Rgb> paletteOf(const Screen& screen) {
    std::vector<Rgb> palette;
    // Entries keep the order of the screen's palette, so raster bytes serve as palette indices
    // unchanged.
    for (const PaletteColour colour : screen.palette()) {
        palette.push_back(displayRgb(colour));
    }
    return palette;
}

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void checkNamesAFile(const std::filesystem::path& path) {
    // True for an empty path and for one ending in a slash, such as "shots/".
    if (path.filename().empty()) {
        throw failure("write", path, "the path names no file");
    }
}

void writePicture(const PictureView& image, const std::filesystem::path& path) {
    checkImage(image, path);
    checkNamesAFile(path);
    try {
        // Until commit() succeeds, leaving this scope by an exception discards the file and leaves
        // the target as it was.
        TemporaryFile temporary(path);
        PngTrouble trouble;
        trouble.file = temporary.stream();
        const PngWriteStruct writer(trouble);
        if (!writer.ready()) {
            throw failure("write", path, causeOf(ENOMEM));
        }
        png_set_write_fn(writer.png(), &trouble, writeBytes, flushBytes);
        if (!encode(writer.png(), writer.info(), image)) {
            throw failure("write", path, causeOf(trouble));
        }
        temporary.commit();
    } catch (const std::system_error& error) {
        // Errors of the TemporaryFile arrive here and gain the path. The PngErrors thrown above
        // are no system_error and pass by untouched.
        throw failure("write", path, error.code().message());
    }
}

}  // namespace

void checkPngTarget(const std::filesystem::path& path) {
    checkNamesAFile(path);
    try {
        // Construction alone resolves the target and creates a file in its directory; without a
        // commit the probe disappears again. Troubles that show up during writing, such as a full
        // disk, are not found here.
        const TemporaryFile probe(path);
    } catch (const std::system_error& error) {
        throw failure("write", path, error.code().message());
    }
}

IndexedImage indexedImageOf(const Screen& screen) {
    return IndexedImage{kScreenWidthPx, kScreenHeightPx, screen.raster(), paletteOf(screen)};
}

void writeIndexedPng(const IndexedImage& image, const std::filesystem::path& path) {
    writePicture(
        PictureView{image.width, image.height, image.indices.data(), image.indices.size(), image.palette},
        path);
}

void writeIndexedPng(const Screen& screen, const std::filesystem::path& path) {
    // Held in a local because the view merely refers to it; the pixels stay in the screen.
    const std::vector<Rgb> palette = paletteOf(screen);
    writePicture(
        PictureView{kScreenWidthPx, kScreenHeightPx, screen.raster().data(), screen.raster().size(), palette},
        path);
}

IndexedImage readIndexedPng(const std::filesystem::path& path) {
    const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        throw failure("read", path, causeOf(errno));
    }
    std::array<png_byte, kSignatureBytes> signature{};
    // A file shorter than eight bytes, even an empty one, is refused here without comparing a
    // half-filled signature.
    if (std::fread(signature.data(), 1, signature.size(), file.get()) != signature.size() ||
        png_sig_cmp(signature.data(), 0, signature.size()) != 0) {
        throw failure("read", path, "it is not a PNG file");
    }
    PngTrouble trouble;
    trouble.file = file.get();
    const PngReadStruct reader(trouble);
    if (!reader.ready()) {
        throw failure("read", path, causeOf(ENOMEM));
    }
    png_set_read_fn(reader.png(), &trouble, readBytes);
    // Lives in this frame and not in decode's, so a jump out of libpng skips no destructor; a
    // partly filled picture is dropped by the throw.
    IndexedImage image;
    if (!decode(reader.png(), reader.info(), image)) {
        throw failure("read", path, causeOf(trouble));
    }
    return image;
}

}  // namespace glimmer
