#include "ShownText.h"

#include <cstddef>

namespace glimmer {

namespace {

// The length of the UTF-8 sequence at the start of text that shows as one printable character,
// or 0: a control character (C0, DEL, or C1 such as the 8-bit CSI), a stray or cut-short byte.
std::size_t printableSequence(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead >= 0x20 && lead < 0x7F) {
        return 1;
    }
    const std::size_t length = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead >= 0xF5 || text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U) {
            return 0;
        }
    }
    const auto second = static_cast<unsigned char>(text[1]);
    const bool c1 = lead == 0xC2 && second < 0xA0;
    const bool overlong = (lead == 0xE0 && second < 0xA0) || (lead == 0xF0 && second < 0x90);
    const bool surrogate = lead == 0xED && second >= 0xA0;
    const bool beyond = lead == 0xF4 && second >= 0x90;
    return c1 || overlong || surrogate || beyond ? 0 : length;
}

}  // namespace

std::string shownSafely(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    while (!text.empty()) {
        const std::size_t length = printableSequence(text);
        if (length > 0 && text[0] != '\\') {
            shown += text.substr(0, length);
            text.remove_prefix(length);
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[0]);
        shown +=
            byte == '\\' ? std::string("\\\\") : std::string{'\\', 'x', kHex[byte >> 4U], kHex[byte & 0xFU]};
        text.remove_prefix(1);
    }
    return shown;
}

}  // namespace glimmer
