/*
 * Writes decimal numbers and cursor moves into the output buffer.
 */
#include "platform/terminal/PicturePainter.h"

#include <charconv>

namespace glimmer {

void appendNumber(std::string& out, long value) {
    // Room for any 64-bit value: 19 digits and a sign.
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
