#pragma once
// The 8 x 14 code page 437 character set, embedded at build time from the distribution's console
// font; the running program reads no font file.

#include <array>
#include <cstdint>

namespace glimmer {

// Fourteen pixel rows, top to bottom; bit 7 of each row is its leftmost pixel.
using Glyph = std::array<std::uint8_t, 14>;

const Glyph& glyph(std::uint8_t code);

}  // namespace glimmer
