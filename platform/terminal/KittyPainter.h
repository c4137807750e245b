#pragma once
// The picture as kitty graphics images, sent in the terminal's own pixels as compressed RGB: a base
// image of the whole picture, placed once, and over it patches: each refresh places the
// rectangles of changed cells as small images of their own, each above the ones before, all in
// the one write. Terminals that answer the kitty query do not all apply edits of an image in
// place (Konsole shows the first state for ever), but every one of them shows a new image. A
// patch that a later one covers whole is deleted; when kMostPatches are up, the base is placed
// anew and every patch deleted. The end deletes every image on the (alternate) screen. Each sample is the
// palette's display colour exactly.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/PicturePainter.h"

namespace glimmer {

// One graphics command; a payload longer than the terminal takes at once goes in chunks.
void appendKittyCommand(std::string& out, std::string_view keys, std::string_view payload);

class KittyPainter final : public PicturePainter {
public:
    // Throws std::bad_alloc when zlib cannot set up.
    // At most this many patches stay on the picture; their numbers follow the base image's.
    static constexpr int kMostPatches = 48;

    // `imageId` numbers the base image; the patches take numbers of their own from it.
    explicit KittyPainter(std::uint32_t imageId);
    ~KittyPainter() override;

    [[nodiscard]] PictureLayout layoutFor(const TerminalSize& terminal) const override;
    void paintWhole(std::string& out, const PictureFrame& frame) override;
    void paintCells(std::string& out, const PictureFrame& frame, const std::vector<CellRect>& rects) override;
    [[nodiscard]] int cellGap() const override;
    [[nodiscard]] std::string_view removalBytes() const override { return m_removal; }

private:
    struct Patch {
        CellRect cells;
        int slot = 0;
    };

    // The samples of `rect` as RGB rows, compressed and in base 64.
    void encodeSamples(const PictureFrame& frame, const SampleRect& rect);
    void placeBase(std::string& out, const PictureFrame& frame);
    void deletePatch(std::string& out, const Patch& patch);
    [[nodiscard]] std::uint32_t patchId(int slot) const;

    std::uint32_t m_imageId;
    std::string m_removal;
    std::vector<Patch> m_patches;
    std::vector<int> m_freeSlots;
    int m_nextLayer = 1;
    z_stream m_deflate{};
    std::vector<unsigned char> m_rowBytes;
    std::string m_compressed;
    std::string m_payload;
};

}  // namespace glimmer
