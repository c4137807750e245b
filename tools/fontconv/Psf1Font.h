#pragma once
// A PSF1 console font: a four-byte header, 256 or 512 glyphs of one byte per pixel row, and a
// Unicode table that lists, glyph by glyph, the code points each glyph shows.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace glimmer::fontconv {

inline constexpr int kGlyphRows = 14;
using GlyphRows = std::array<std::uint8_t, kGlyphRows>;

// What is wrong with a font file, as one sentence for the person running the build.
class FontError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Psf1Font {
public:
    // Takes the unpacked bytes of a file; throws FontError unless they hold an 8 x 14 PSF1 font
    // with a complete Unicode table.
    static Psf1Font parse(const std::vector<std::uint8_t>& bytes);

    [[nodiscard]] std::optional<GlyphRows> glyphFor(char32_t codePoint) const;

private:
    std::vector<GlyphRows> m_glyphs;
    std::unordered_map<char32_t, std::size_t> m_glyphOfCodePoint;
};

// The whole file, gunzipped when it is gzip data and taken as it stands otherwise; throws
// FontError when it cannot be read, its gzip stream is broken, or it is implausibly large.
std::vector<std::uint8_t> readFontFile(const std::string& path);

}  // namespace glimmer::fontconv
