/*
 * Unpacks a font file through zlib and turns its bytes into glyph bitmaps and a map from code
 * point to glyph index. readFontFile delivers the bytes, Psf1Font::parse checks and splits them,
 * and glyphFor answers from the finished object. The checks in parse run in the order header,
 * glyph data, table, and each one makes the next step's indexing valid, so they cannot be
 * reordered freely. Bad input leaves as a FontError, and the caller gets no half-filled font.
 */
#include "Psf1Font.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

namespace glimmer::fontconv {

namespace {

constexpr std::uint8_t kMagic0 = 0x36;
constexpr std::uint8_t kMagic1 = 0x04;
constexpr std::uint8_t kMode512 = 0x01;
constexpr std::uint8_t kModeHasTable = 0x02;
constexpr std::size_t kHeaderBytes = 4;
// Two values in the table are markers, not characters: 0xFFFF closes a glyph's entry, and 0xFFFE
// opens a sequence of several code points within it.
constexpr char32_t kSequenceStart = 0xFFFE;
constexpr char32_t kGlyphEnd = 0xFFFF;
// Console fonts unpack to a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20U;

// The high four bits pick the first digit and the low four the second, so 0x6E gives "0x6e".
std::string hexByte(std::uint8_t value) {
    constexpr const char* kDigits = "0123456789abcdef";
    return std::string{"0x"} + kDigits[value >> 4U] + kDigits[value & 0x0FU];
}

// The size test comes first because the others index bytes 0 to 3. PSF2 is tested ahead of the
// general magic check, which would otherwise reject it with the less helpful message.
void checkHeader(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < kHeaderBytes) {
        throw FontError("only " + std::to_string(bytes.size()) +
                        " bytes, too short for a PSF1 header of 4 bytes");
    }
    if (bytes[0] == 0x72 && bytes[1] == 0xB5) {
        throw FontError("a PSF2 font; only PSF1 fonts are read");
    }
    if (bytes[0] != kMagic0 || bytes[1] != kMagic1) {
        throw FontError("not a PSF1 font: bad magic " + hexByte(bytes[0]) + " " + hexByte(bytes[1]) +
                        ", expected 0x36 0x04");
    }
    if (bytes[3] != kGlyphRows) {
        throw FontError("glyphs are " + std::to_string(bytes[3]) + " rows high, 14 are needed");
    }
    if ((bytes[2] & kModeHasTable) == 0U) {
        throw FontError("has no Unicode table, so its glyphs cannot be matched to characters");
    }
}

// Low byte first: 0x2A 0x00 gives 0x002A. The caller must make sure that at + 1 is still inside
// bytes.
std::uint16_t readLittle16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8U));
}

}  // namespace

Psf1Font Psf1Font::parse(const std::vector<std::uint8_t>& bytes) {
    checkHeader(bytes);
    const std::size_t glyphCount = (bytes[2] & kMode512) != 0U ? 512 : 256;
    const std::size_t glyphBytes = glyphCount * kGlyphRows;
    // The subtraction cannot wrap, since checkHeader has refused anything under 4 bytes. With 512
    // glyphs of 14 rows, 7168 bytes must follow the header; with 256, 3584.
    if (bytes.size() - kHeaderBytes < glyphBytes) {
        throw FontError("glyph data truncated: " + std::to_string(bytes.size() - kHeaderBytes) + " of " +
                        std::to_string(glyphBytes) + " bytes");
    }
    Psf1Font font;
    font.m_glyphs.resize(glyphCount);
    for (std::size_t g = 0; g < glyphCount; ++g) {
        std::memcpy(font.m_glyphs[g].data(), &bytes[kHeaderBytes + g * kGlyphRows], kGlyphRows);
    }

    const std::size_t tableStart = kHeaderBytes + glyphBytes;
    // An even length lets the loop below read two bytes at every step without running past the
    // end.
    if ((bytes.size() - tableStart) % 2 != 0) {
        throw FontError("broken Unicode table: odd length of " + std::to_string(bytes.size() - tableStart) +
                        " bytes");
    }
    std::size_t glyph = 0;
    bool inSequence = false;
    for (std::size_t at = tableStart; at < bytes.size(); at += 2) {
        const char32_t value = readLittle16(bytes, at);
        // Tested before the value is looked at, so even a surplus end marker is refused, and no
        // glyph index outside m_glyphs gets into the map.
        if (glyph == glyphCount) {
            throw FontError("broken Unicode table: data after the entry of the last glyph");
        }
        if (value == kGlyphEnd) {
            ++glyph;
            inSequence = false;
        } else if (value == kSequenceStart) {
            // From here to the end marker values are skipped, because a sequence stands for a
            // combination and not for one code point. The entry 0x0041 0xFFFE 0x0041 0x0301 0xFFFF
            // maps just U+0041.
            inSequence = true;
        } else if (!inSequence) {
            // A code point listed twice keeps its first glyph.
            font.m_glyphOfCodePoint.emplace(value, glyph);
        }
    }
    if (glyph != glyphCount) {
        throw FontError("broken Unicode table: it ends after the entries of " + std::to_string(glyph) +
                        " of " + std::to_string(glyphCount) + " glyphs");
    }
    return font;
}

// The index needs no range check, since parse stores indices below the glyph count. The rows are
// returned as a copy, so they outlive the font.
std::optional<GlyphRows> Psf1Font::glyphFor(char32_t codePoint) const {
    const auto found = m_glyphOfCodePoint.find(codePoint);
    if (found == m_glyphOfCodePoint.end()) {
        return std::nullopt;
    }
    return m_glyphs[found->second];
}

std::vector<std::uint8_t> readFontFile(const std::string& path) {
    // gzopen leaves errno alone when it runs out of memory, so a zero afterwards tells that case
    // from a system error.
    errno = 0;
    const std::unique_ptr<gzFile_s, int (*)(gzFile)> file(gzopen(path.c_str(), "rb"), gzclose);
    if (!file) {
        throw FontError(std::string{"cannot open: "} + (errno != 0 ? std::strerror(errno) : "out of memory"));
    }
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 4096> chunk{};
    for (;;) {
        errno = 0;
        const int got = gzread(file.get(), chunk.data(), static_cast<unsigned>(chunk.size()));
        // Saved at once, because the calls that follow may change errno before the message is
        // built.
        const int readErrno = errno;
        int status = Z_OK;
        const char* message = gzerror(file.get(), &status);
        // A count of zero or more is not proof of success: for a gzip stream that stops early,
        // gzread hands over what it could unpack and the error shows up in the status from
        // gzerror.
        if (got < 0 || (status != Z_OK && status != Z_STREAM_END)) {
            const bool system = status == Z_ERRNO;
            if (system) {
                throw FontError(std::string{"cannot read: "} + std::strerror(readErrno));
            }
            // zlib puts the path in front of its message; the caller names the file already.
            std::string_view reason = message;
            if (reason.substr(0, path.size() + 2) == path + ": ") {
                reason.remove_prefix(path.size() + 2);
            }
            throw FontError("broken gzip data: " + std::string{reason});
        }
        if (got == 0) {
            return bytes;
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
        // Checked after each chunk, so a small file that unpacks to something huge is stopped at
        // most 4096 bytes past the limit.
        if (bytes.size() > kMaxFileBytes) {
            throw FontError("larger than 1 MiB unpacked, not a console font");
        }
    }
}

}  // namespace glimmer::fontconv
