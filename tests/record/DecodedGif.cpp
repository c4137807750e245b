/*
 * Reads a GIF through giflib and plays its images one after another onto a canvas, so that tests
 * can compare full frames and not just the stored patches. For each image, decodeGif notes its
 * description, checks that it fits, lays its pixels over the canvas and keeps a copy of the
 * result. Errors are reported as test failures, not thrown, and the caller gets whatever was
 * decoded up to then.
 */
#include "DecodedGif.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace glimmer::test {

namespace {

// Lets unique_ptr close the file on each way out of decodeGif; it is not called when opening gave
// a null pointer.
struct CloseGif {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};

// Looks for two neighbouring blocks: the 11-byte application name, then 3 bytes of data holding a
// 1 and a 16-bit repeat count, low byte first. A count of 0 means endless, so 1, 0, 0 passes and
// 1, 5, 0 does not. Stopping one block early keeps the data block in range.
bool isLoopForever(const SavedImage& first) {
    for (int i = 0; i + 1 < first.ExtensionBlockCount; ++i) {
        const ExtensionBlock& name = first.ExtensionBlocks[i];
        const ExtensionBlock& data = first.ExtensionBlocks[i + 1];
        if (name.Function == APPLICATION_EXT_FUNC_CODE && name.ByteCount == 11 &&
            std::memcmp(name.Bytes, "NETSCAPE2.0", 11) == 0) {
            return data.ByteCount == 3 && data.Bytes[0] == 1 && data.Bytes[1] == 0 && data.Bytes[2] == 0;
        }
    }
    return false;
}

GifImage imageOf(GifFileType* gif, int index) {
    const GifImageDesc& desc = gif->SavedImages[index].ImageDesc;
    GifImage image{desc.Left, desc.Top, desc.Width, desc.Height, desc.ColorMap != nullptr,
                   0,         0,        0,          std::nullopt};
    // An image's own colour table takes precedence over the file's; with neither, the count is 0.
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    image.colourCount = map != nullptr ? map->ColorCount : 0;
    GraphicsControlBlock control{};
    // Without a graphics control block, the zeros and the empty transparent index set above
    // remain.
    if (DGifSavedExtensionToGCB(gif, index, &control) == GIF_OK) {
        image.disposal = control.DisposalMode;
        image.delayCs = control.DelayTime;
        if (control.TransparentColor != NO_TRANSPARENT_COLOR) {
            image.transparentIndex = control.TransparentColor;
        }
    }
    return image;
}

void layOver(ComposedFrame& frame, GifFileType* gif, int index, int canvasWidth) {
    const SavedImage& saved = gif->SavedImages[index];
    const ColorMapObject* map =
        saved.ImageDesc.ColorMap != nullptr ? saved.ImageDesc.ColorMap : gif->SColorMap;
    if (map == nullptr) {
        ADD_FAILURE() << "image " << index << " has no colour table";
        return;
    }
    const GifImage& image = frame.image;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const int value = saved.RasterBits[y * image.width + x];
            // An empty optional equals no number, so an image without a transparent index draws
            // all its pixels. A skipped pixel keeps what earlier images left there.
            if (image.transparentIndex == value) {
                continue;
            }
            // On a canvas 640 wide, pixel (2, 1) of an image at left 10, top 5 lands at 6 * 640 +
            // 12 = 3852.
            const std::size_t at =
                static_cast<std::size_t>(image.top + y) * static_cast<std::size_t>(canvasWidth) +
                static_cast<std::size_t>(image.left + x);
            frame.indices[at] = static_cast<std::uint8_t>(value);
            if (value >= map->ColorCount) {
                ADD_FAILURE() << "image " << index << " has index " << value << " beyond its colour table";
                continue;
            }
            const GifColorType colour = map->Colors[value];
            frame.colours[at] = Rgb{colour.Red, colour.Green, colour.Blue};
        }
    }
}

}  // namespace

DecodedGif decodeGif(const std::filesystem::path& path) {
    DecodedGif decoded;
    int error = 0;
    const std::unique_ptr<GifFileType, CloseGif> gif(DGifOpenFileName(path.c_str(), &error));
    if (!gif) {
        ADD_FAILURE() << "cannot open " << path << ": " << GifErrorString(error);
        return decoded;
    }
    // Loads all images into SavedImages at once, which the helpers above then index.
    if (DGifSlurp(gif.get()) != GIF_OK) {
        ADD_FAILURE() << "cannot read " << path << ": " << GifErrorString(gif->Error);
        return decoded;
    }
    decoded.width = gif->SWidth;
    decoded.height = gif->SHeight;
    decoded.loopsForever = gif->ImageCount > 0 && isLoopForever(gif->SavedImages[0]);
    const auto pixels = static_cast<std::size_t>(decoded.width) * static_cast<std::size_t>(decoded.height);
    // The canvas starts as index 0 and black, whatever the file's colour table says.
    ComposedFrame canvas{{}, std::vector<std::uint8_t>(pixels, 0), std::vector<Rgb>(pixels, Rgb{0, 0, 0})};
    for (int i = 0; i < gif->ImageCount; ++i) {
        canvas.image = imageOf(gif.get(), i);
        const GifImage& image = canvas.image;
        // Checked before drawing, because layOver computes canvas positions without testing them.
        const bool inside = image.left >= 0 && image.top >= 0 && image.left + image.width <= decoded.width &&
                            image.top + image.height <= decoded.height;
        if (!inside) {
            ADD_FAILURE() << "image " << i << " lies outside the canvas";
            return decoded;
        }
        layOver(canvas, gif.get(), i, decoded.width);
        // Stores a copy; the canvas itself carries on as the base for the next image.
        decoded.frames.push_back(canvas);
    }
    return decoded;
}

}  // namespace glimmer::test
