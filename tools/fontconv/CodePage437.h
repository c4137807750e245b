#pragma once
// Code page 437, the IBM PC character set, as Unicode code points, with the graphic symbols of the
// control codes 1..31 and 127.

#include <array>
#include <cstdint>
#include <optional>

namespace glimmer::fontconv {

// The code point that code shows; code 0 shows nothing and gives U+0000.
char32_t codePage437(std::uint8_t code);

// Another code point whose glyph looks the same, for the few that console fonts spell differently.
std::optional<char32_t> lookAlike(char32_t codePoint);

}  // namespace glimmer::fontconv
