// Text in 8 x 14 cells on the graphics raster: the cursor, line ends that scroll rows 1..24, the
// control codes, and glyphs that rewrite their whole cell.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "Font.h"
#include "RuntimeError.h"
#include "Screen.h"

namespace glimmer {

namespace {

enum ControlCode : std::uint8_t {
    kBell = 7,
    kTab = 9,
    kLineFeed = 10,
    kHome = 11,
    kClearWindow = 12,
    kCarriageReturn = 13,
    kCursorRight = 28,
    kCursorLeft = 29,
    kCursorUp = 30,
    kCursorDown = 31,
};

constexpr std::array<bool, 256> makeControlTable() {
    std::array<bool, 256> controls{};
    for (const std::uint8_t code : {kBell, kTab, kLineFeed, kHome, kClearWindow, kCarriageReturn,
                                    kCursorRight, kCursorLeft, kCursorUp, kCursorDown}) {
        controls[code] = true;
    }
    return controls;
}
constexpr std::array<bool, 256> kIsControl = makeControlTable();

// For each glyph row byte, the mask of its eight pixels in screen order: 0xFF where set.
using RowMask = std::array<std::uint8_t, kCellWidthPx>;
constexpr std::array<RowMask, 256> makeRowMasks() {
    std::array<RowMask, 256> masks{};
    for (unsigned bits = 0; bits < masks.size(); ++bits) {
        for (unsigned pixel = 0; pixel < kCellWidthPx; ++pixel) {
            masks[bits][pixel] = ((bits >> (7U - pixel)) & 1U) != 0U ? 0xFF : 0x00;
        }
    }
    return masks;
}
constexpr std::array<RowMask, 256> kRowMasks = makeRowMasks();

constexpr int kTabWidth = 8;
constexpr std::uint8_t kSpace = 32;
constexpr int kWindowBottomPx = kScrollWindowRows * kCellHeightPx - 1;

void requireInRange(int value, int low, int high) {
    if (value < low || value > high) {
        raiseError(ErrorNumber::IllegalFunctionCall);
    }
}

}  // namespace

void Screen::moveCursor(std::optional<int> row, std::optional<int> column) {
    if (row) {
        requireInRange(*row, 1, kTextRows);
    }
    if (column) {
        requireInRange(*column, 1, kTextColumns);
    }
    m_cursor.row = row.value_or(m_cursor.row);
    m_cursor.column = column.value_or(m_cursor.column);
    finishOperation();
}

void Screen::printText(std::string_view text) {
    const auto room = static_cast<std::size_t>(kTextColumns + 1 - m_cursor.column);
    if (text.size() > room && m_cursor.column != 1) {
        lineEnd();
    }
    for (const char ch : text) {
        const auto code = static_cast<std::uint8_t>(ch);
        if (m_cursor.column > kTextColumns) {
            lineEnd();
        }
        if (kIsControl[code]) {
            textControl(code);
        } else {
            drawGlyph(code);
        }
    }
    finishOperation();
}

// Every pixel of the cell is written, so nothing drawn there before survives. Each glyph row
// becomes eight attribute bytes in one masked word: the foreground where the glyph is set, 0 elsewhere.
void Screen::drawGlyph(std::uint8_t code) {
    const Glyph& rows = glyph(code);
    const int left = (m_cursor.column - 1) * kCellWidthPx;
    const int top = (m_cursor.row - 1) * kCellHeightPx;
    const std::uint64_t ink = 0x0101010101010101ULL * m_foreground;
    for (int y = 0; y < kCellHeightPx; ++y) {
        std::uint64_t mask = 0;
        std::memcpy(&mask, kRowMasks[rows[static_cast<std::size_t>(y)]].data(), sizeof mask);
        const std::uint64_t pixels = mask & ink;
        std::memcpy(mutableRow(top + y) + left, &pixels, sizeof pixels);
    }
    markDirty(left, top, left + kCellWidthPx - 1, top + kCellHeightPx - 1);
    ++m_cursor.column;
}

void Screen::lineEnd() {
    m_cursor.column = 1;
    if (m_cursor.row < kScrollWindowRows) {
        ++m_cursor.row;
    } else {
        scrollWindow();
        m_cursor.row = kScrollWindowRows;
    }
}

// Rows 1..24 move up one text row; row 25 lies outside the window and stays.
void Screen::scrollWindow() {
    const auto rowBytes = static_cast<std::size_t>(kScreenWidthPx);
    const auto movedBytes = rowBytes * static_cast<std::size_t>(kWindowBottomPx + 1 - kCellHeightPx);
    std::memmove(mutableRow(0), mutableRow(kCellHeightPx), movedBytes);
    std::fill(mutableRow(kWindowBottomPx + 1 - kCellHeightPx), mutableRow(kWindowBottomPx + 1), Attribute{0});
    markDirty(0, 0, kScreenWidthPx - 1, kWindowBottomPx);
}

// The cursor moves stop at the edges of the grid, and a move down stops at the window's last row:
// a cursor move never scrolls.
void Screen::textControl(std::uint8_t code) {
    switch (code) {
        case kBell:
            m_display->bell();
            return;
        case kTab:
            do {
                drawGlyph(kSpace);
            } while ((m_cursor.column - 1) % kTabWidth != 0);
            return;
        case kLineFeed:
        case kCarriageReturn:
            lineEnd();
            return;
        case kClearWindow:
            std::fill(mutableRow(0), mutableRow(kWindowBottomPx + 1), Attribute{0});
            markDirty(0, 0, kScreenWidthPx - 1, kWindowBottomPx);
            m_cursor = TextCursor{};
            return;
        case kHome:
            m_cursor = TextCursor{};
            return;
        case kCursorRight:
            m_cursor.column = std::min(m_cursor.column + 1, kTextColumns);
            return;
        case kCursorLeft:
            m_cursor.column = std::max(m_cursor.column - 1, 1);
            return;
        case kCursorUp:
            m_cursor.row = std::max(m_cursor.row - 1, 1);
            return;
        case kCursorDown:
            m_cursor.row = m_cursor.row < kScrollWindowRows ? m_cursor.row + 1 : m_cursor.row;
            return;
        default:
            return;
    }
}

}  // namespace glimmer
