#pragma once
// The picture as one kitty graphics image, sent in the terminal's own pixels as compressed RGB:
// transmitted and placed whole once, then edited in place: each refresh edits the rectangles of
// changed cells, all in the one write. Each sample is the palette's display colour exactly.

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
    explicit KittyPainter(std::uint32_t imageId);
    ~KittyPainter() override;

    [[nodiscard]] PictureLayout layoutFor(const TerminalSize& terminal) const override;
    void paintWhole(std::string& out, const PictureFrame& frame) override;
    void paintCells(std::string& out, const PictureFrame& frame, const std::vector<CellRect>& rects) override;
    [[nodiscard]] int cellGap() const override;
    [[nodiscard]] std::string_view removalBytes() const override { return m_removal; }

private:
    // The samples of `rect` as RGB rows, compressed and in base 64.
    void encodeSamples(const PictureFrame& frame, const SampleRect& rect);

    std::uint32_t m_imageId;
    std::string m_removal;
    z_stream m_deflate{};
    std::vector<unsigned char> m_rowBytes;
    std::string m_compressed;
    std::string m_payload;
};

}  // namespace glimmer
