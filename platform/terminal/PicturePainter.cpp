#include "platform/terminal/PicturePainter.h"

#include <charconv>

namespace glimmer {

std::array<Rgb, kAttributeCount> paletteColours(const Palette& palette) {
    std::array<Rgb, kAttributeCount> colours{};
    for (std::size_t attribute = 0; attribute < colours.size(); ++attribute) {
        colours[attribute] = displayRgb(palette[attribute]);
    }
    return colours;
}

void appendNumber(std::string& out, long value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void appendCursorTo(std::string& out, int row, int column) {
    out += "\x1b[";
    appendNumber(out, row + 1);
    out += ';';
    appendNumber(out, column + 1);
    out += 'H';
}

}  // namespace glimmer
