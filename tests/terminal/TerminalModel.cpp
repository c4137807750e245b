/*
 * Plays the part of a terminal that draws text and images, so that a test can feed it bytes and
 * then ask what would be on show. Input is cut into plain text, which goes to libvterm, and escape
 * sequences, which are tracked here first and passed on only in some cases. Sixel pixels go
 * straight into a pixel grid, while kitty images stay in a map with the cell they were placed at,
 * and both are merged when the glass is asked for. An unfinished sequence waits in m_held for the
 * next feed. Input the model cannot honour is recorded in m_problems and does not stop the run.
 */
#include "TerminalModel.h"

#include <glib.h>
#include <sixel/sixel.h>
#include <vterm.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

namespace glimmer::test {

namespace {

constexpr std::string_view kStringEnd = "\x1b\\";

// The length is passed on explicitly because decoded pixel data may hold zero bytes, which would
// cut a C string short.
std::string decodeBase64(const std::string& text) {
    gsize length = 0;
    std::unique_ptr<guchar, decltype(&g_free)> bytes(g_base64_decode(text.c_str(), &length), &g_free);
    return std::string(reinterpret_cast<const char*>(bytes.get()), length);
}

// Inflates exactly `expected` bytes; nullopt when the data is not that.
std::optional<std::string> inflateExactly(const std::string& compressed, std::size_t expected) {
    std::string bytes(expected, '\0');
    uLongf length = static_cast<uLongf>(expected);
    // On entry length is the room in the buffer, on return the bytes written. Data that is too
    // long fails in uncompress; data that is too short succeeds, so only the length check catches
    // it.
    const int result =
        uncompress(reinterpret_cast<Bytef*>(bytes.data()), &length,
                   reinterpret_cast<const Bytef*>(compressed.data()), static_cast<uLong>(compressed.size()));
    if (result != Z_OK || length != expected) {
        return std::nullopt;
    }
    return bytes;
}

int number(const std::map<char, std::string>& keys, char key, int fallback = 0) {
    const auto found = keys.find(key);
    return found == keys.end() ? fallback : std::atoi(found->second.c_str());
}

std::string text(const std::map<char, std::string>& keys, char key) {
    const auto found = keys.find(key);
    return found == keys.end() ? std::string{} : found->second;
}

// The index of (x, y) in rows of `width`.
std::size_t at(int x, int y, int width) {
    // Widens before multiplying, so large grids do not overflow int. With a width of 10, (2, 3)
    // gives 32. Callers also use at(0, height, width) as the number of pixels in an image.
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
}

// Takes the colour by value because the conversion overwrites it in place; the caller's colour
// keeps its default or indexed kind.
Rgb rgbOf(VTermColor colour, const VTermScreen* screen) {
    vterm_screen_convert_color_to_rgb(screen, &colour);
    return Rgb{colour.rgb.red, colour.rgb.green, colour.rgb.blue};
}

}  // namespace

TerminalModel::TerminalModel(int columns, int rows, int cellWidthPx, int cellHeightPx)
    : m_columns(columns), m_rows(rows), m_cellWidthPx(cellWidthPx), m_cellHeightPx(cellHeightPx) {
    // libvterm takes rows before columns, the reverse of this class.
    m_vterm = vterm_new(rows, columns);
    vterm_set_utf8(m_vterm, 1);
    m_screen = vterm_obtain_screen(m_vterm);
    // Without this libvterm keeps a single buffer, and the 1049 sequences would not bring the main
    // screen back.
    vterm_screen_enable_altscreen(m_screen, 1);
    vterm_screen_reset(m_screen, 1);
    clearGlass();
}

TerminalModel::~TerminalModel() {
    // The screen and state objects belong to the VTerm and go with it, so m_screen must not be
    // freed separately.
    vterm_free(m_vterm);
}

void TerminalModel::resize(int columns, int rows) {
    // The new size has to be stored before clearGlass, which computes the grid from these fields.
    // Sixel pixels are lost in a resize; kitty images keep their cell positions.
    m_columns = columns;
    m_rows = rows;
    vterm_set_size(m_vterm, rows, columns);
    clearGlass();
}

void TerminalModel::clearGlass() {
    // One entry per pixel, row by row, where nullopt means no image pixel there. 80 by 24 cells of
    // 10 by 20 pixels give 800 * 480 = 384000 entries.
    m_sixelGlass.assign(static_cast<std::size_t>(m_columns * m_cellWidthPx) *
                            static_cast<std::size_t>(m_rows * m_cellHeightPx),
                        std::nullopt);
}

void TerminalModel::feed(std::string_view bytes) {
    // Bytes join whatever the last call left over, so a sequence may be split anywhere. Feeding
    // "ab\x1b[2" writes "ab" and holds "\x1b[2"; feeding "J" then completes the clear. The views
    // handed on below point into m_held, so the callbacks run from here must not call feed.
    m_held.append(bytes);
    std::size_t position = 0;
    while (position < m_held.size()) {
        const std::size_t escape = m_held.find('\x1b', position);
        if (escape == std::string::npos) {
            feedText(std::string_view(m_held).substr(position));
            position = m_held.size();
            break;
        }
        // Text before the escape is written first, so that the cursor is up to date when an image
        // is placed at it.
        feedText(std::string_view(m_held).substr(position, escape - position));
        position = escape;
        const std::size_t taken = takeEscape(std::string_view(m_held).substr(position));
        if (taken == 0) {
            break;
        }
        position += taken;
    }
    // Drops only what was consumed; the start of an incomplete sequence stays at the front for the
    // next call.
    m_held.erase(0, position);
}

void TerminalModel::feedText(std::string_view bytes) {
    if (!bytes.empty()) {
        vterm_input_write(m_vterm, bytes.data(), bytes.size());
    }
}

// How many bytes the escape sequence at the start of `bytes` takes; 0 while it is incomplete.
std::size_t TerminalModel::takeEscape(std::string_view bytes) {
    // The second byte decides the kind of sequence, so a lone escape has to wait.
    if (bytes.size() < 2) {
        return 0;
    }
    const char kind = bytes[1];
    // These three open strings (APC, DCS and OSC) that run up to a terminator rather than to a
    // final byte.
    if (kind == '_' || kind == 'P' || kind == ']') {
        const std::size_t end = bytes.find(kStringEnd, 2);
        // BEL ends only an OSC string; in the other two it does not count as an end.
        const std::size_t bell = kind == ']' ? bytes.find('\a', 2) : std::string_view::npos;
        if (end == std::string_view::npos && bell == std::string_view::npos) {
            return 0;
        }
        // The earlier terminator wins, and a missing one counts as the end of the input.
        // "\x1b]0;ab\a" has its bell at index 6, so the length is 7.
        const std::size_t length = std::min(end == std::string_view::npos ? bytes.size() : end + 2,
                                            bell == std::string_view::npos ? bytes.size() : bell + 1);
        const std::string_view string = bytes.substr(0, length);
        if (kind == '_' && string.size() > 2 && string[2] == 'G') {
            kittyCommand(string);
        } else if (kind == 'P') {
            sixelImage(string);
        } else if (kind == ']') {
            // Cuts the two opening bytes and the terminator, which is one byte for BEL and two for
            // ESC backslash. The seven bytes of "\x1b]0;ab\a" leave "0;ab", and the title becomes
            // "ab". OSC strings are consumed here and do not reach libvterm.
            const std::string_view body = string.substr(2, string.size() - (string.back() == '\a' ? 3 : 4));
            if (body.substr(0, 2) == "0;" || body.substr(0, 2) == "2;") {
                m_title = std::string(body.substr(2));
            }
        }
        return length;
    }
    if (kind == '[') {
        for (std::size_t i = 2; i < bytes.size(); ++i) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            // Parameter and intermediate bytes lie below 0x40, so the first byte in this range is
            // the final one. In "\x1b[2J" that is 'J' at index 3, and four bytes are taken.
            if (byte >= 0x40 && byte <= 0x7E) {
                controlSequence(bytes.substr(0, i + 1));
                return i + 1;
            }
        }
        return 0;
    }
    // Longer sequences such as "\x1b(B" still work: libvterm keeps its parser state between writes
    // and takes the rest from the text that follows.
    feedText(bytes.substr(0, 2));
    return 2;
}

// Compares whole sequences, so a mode set together with others in one sequence is not tracked
// here. Whatever matched, the sequence goes to libvterm last, which means the callbacks see the
// screen as it was before the sequence took effect.
void TerminalModel::controlSequence(std::string_view sequence) {
    if (sequence == "\x1b[?1049l") {
        // Runs while the alternate screen and its images are still in place, the last moment a
        // test can look at them. A second leave in a row does not call it again.
        if (m_alternate && beforeLeavingAlternate) {
            beforeLeavingAlternate(*this);
        }
        m_alternate = false;
        clearGlass();
        // The images lose their place but keep their pixels, so later edits by number still find
        // them.
        for (auto& [id, image] : m_kittyImages) {
            image.placedAt.reset();
        }
    } else if (sequence == "\x1b[?1049h") {
        m_alternate = true;
        clearGlass();
    } else if (sequence == "\x1b[?25l" || sequence == "\x1b[?25h") {
        m_cursorVisible = sequence.back() == 'h';
    } else if (sequence == "\x1b[?2026l") {
        ++m_refreshes;
        // The snapshot is taken before the callback, which can therefore read it.
        m_glassAtRefresh = glass();
        if (atRefreshEnd) {
            atRefreshEnd(*this);
        }
    } else if (sequence == "\x1b[2J") {
        // Clears sixel pixels only; kitty placements are left as they are.
        clearGlass();
    } else if (sequence == "\x1b[22;0t") {
        m_titleStack.push_back(m_title);
    } else if (sequence == "\x1b[23;0t" && !m_titleStack.empty()) {
        m_title = m_titleStack.back();
        m_titleStack.pop_back();
    }
    feedText(sequence);
}

void TerminalModel::setColours16(const std::array<Rgb, 16>& colours) {
    VTermState* state = vterm_obtain_state(m_vterm);
    for (std::size_t index = 0; index < colours.size(); ++index) {
        VTermColor colour;
        vterm_color_rgb(&colour, colours[index].red, colours[index].green, colours[index].blue);
        // Indexed colours are resolved through this palette when rgbOf reads a cell.
        vterm_state_set_palette_color(state, static_cast<int>(index), &colour);
    }
}

std::pair<int, int> TerminalModel::cursor() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(m_vterm), &position);
    // Row first, both counted from zero. Image placement relies on this order.
    return {position.row, position.col};
}

namespace {

// libsixel selects a colour register when it is defined; xterm does not: a definition
// "#n;2;r;g;b" leaves the register selected before it (0 at the start of an image). The model
// draws as xterm does, by selecting that register again after each definition.
std::string asXtermSelects(std::string_view sixel) {
    std::string out;
    // Follows the last plain selection. In "#5#1;2;100;0;0~" the first command sets this to "5";
    // the second is a definition, so the output becomes "#5#1;2;100;0;0#5~" and the sixel is drawn
    // with register 5.
    std::string selected = "0";
    std::size_t i = 0;
    while (i < sixel.size()) {
        if (sixel[i] != '#') {
            out += sixel[i++];
            continue;
        }
        std::size_t end = i + 1;
        while (end < sixel.size() &&
               (std::isdigit(static_cast<unsigned char>(sixel[end])) != 0 || sixel[end] == ';')) {
            ++end;
        }
        const std::string_view command = sixel.substr(i + 1, end - i - 1);
        out.append(sixel.substr(i, end - i));
        // A number alone selects a register; a semicolon marks a definition.
        if (command.find(';') == std::string_view::npos) {
            selected = std::string(command);
        } else {
            out += '#';
            out += selected;
        }
        i = end;
    }
    return out;
}

}  // namespace

void TerminalModel::sixelImage(std::string_view sequence) {
    const std::size_t q = sequence.find('q');
    // Only digits and semicolons may stand between the opening and the 'q' of a sixel image. Other
    // DCS strings, such as the "\x1bP$q" status request, go to libvterm.
    if (q == std::string_view::npos ||
        sequence.substr(2, q - 2).find_first_not_of("0123456789;") != std::string_view::npos) {
        feedText(sequence);
        return;
    }
    std::string bytes = asXtermSelects(sequence);
    unsigned char* pixels = nullptr;
    unsigned char* palette = nullptr;
    int width = 0;
    int height = 0;
    int colours = 0;
    // Yields one palette index per pixel and a palette of three bytes per colour. Both buffers are
    // allocated by libsixel and are released at the end of this method.
    if (SIXEL_FAILED(sixel_decode_raw(reinterpret_cast<unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()), &pixels, &width, &height, &palette,
                                      &colours, nullptr))) {
        m_problems.push_back("a sixel image libsixel cannot decode");
        return;
    }
    // The image's top left corner is that of the cursor cell. At row 2, column 5 with cells of 10
    // by 20 pixels, drawing starts at x 50, y 40. libvterm never sees the image, so the cursor
    // stays where it was.
    const auto [row, column] = cursor();
    const int glassWidth = m_columns * m_cellWidthPx;
    const int glassHeight = m_rows * m_cellHeightPx;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int gx = column * m_cellWidthPx + x;
            const int gy = row * m_cellHeightPx + y;
            if (gx >= glassWidth || gy >= glassHeight) {
                // Recorded once for each pixel outside, so the number of entries is not a number
                // of images. The part that fits is still drawn.
                m_problems.push_back("a sixel image reaches beyond the screen");
                continue;
            }
            // Index 4 reads palette bytes 12 to 14.
            const unsigned char* entry = &palette[std::size_t{3} * pixels[at(x, y, width)]];
            m_sixelGlass[at(gx, gy, glassWidth)] = Rgb{entry[0], entry[1], entry[2]};
        }
    }
    std::free(pixels);
    std::free(palette);
}

void TerminalModel::kittyCommand(std::string_view sequence) {
    // Removes "\x1b_G" and the two-byte terminator. The caller guarantees both, as an APC string
    // ends in no other way.
    const std::string_view body = sequence.substr(3, sequence.size() - 3 - kStringEnd.size());
    const std::size_t semicolon = body.find(';');
    const std::string_view control = body.substr(0, semicolon);
    const std::string payload(semicolon == std::string_view::npos ? std::string_view{}
                                                                  : body.substr(semicolon + 1));
    std::map<char, std::string> keys;
    for (std::size_t start = 0; start < control.size();) {
        // For the last pair there is no comma, so the end of the text stands in and the next start
        // ends the loop. "a=T,f=24" gives 'a' as "T" and 'f' as "24"; anything without a
        // one-letter key and '=' is skipped.
        const std::size_t comma = std::min(control.find(',', start), control.size());
        const std::string_view pair = control.substr(start, comma - start);
        if (pair.size() >= 2 && pair[1] == '=') {
            keys[pair[0]] = std::string(pair.substr(2));
        }
        start = comma + 1;
    }
    const bool more = text(keys, 'm') == "1";
    // Non-empty keys mean a chunked transfer is under way. Later chunks add only their payload,
    // and the keys of the first chunk govern the whole command.
    if (!m_kittyChunkKeys.empty()) {
        m_kittyChunks += payload;
        if (!more) {
            const auto first = std::move(m_kittyChunkKeys);
            // A moved-from map has no guaranteed content, and it must be empty for the next
            // command to count as a new one.
            m_kittyChunkKeys.clear();
            kittyAction(first, m_kittyChunks);
        }
        return;
    }
    if (more) {
        m_kittyChunkKeys = keys;
        m_kittyChunks = payload;
        return;
    }
    kittyAction(keys, payload);
}

void TerminalModel::kittyAction(const std::map<char, std::string>& keys, const std::string& payload) {
    // The kitty protocol takes a missing action as a plain transmission.
    const std::string action = keys.count('a') != 0 ? text(keys, 'a') : "t";
    // A missing number becomes 0, which the transmit branch refuses.
    const auto id = static_cast<std::uint32_t>(std::strtoul(text(keys, 'i').c_str(), nullptr, 10));
    if (action == "q") {
        return;
    }
    if (action == "d") {
        const std::string what = text(keys, 'd');
        // Both cases of the letter remove the image together with its pixels.
        if (what == "I" || what == "i") {
            m_kittyImages.erase(id);
        } else if (what == "A" || what == "a") {
            m_kittyImages.clear();
        } else {
            m_problems.push_back("a kitty deletion of kind " + what);
        }
        return;
    }
    // Returns pixels only if the payload is 24-bit RGB of exactly the stated size, after inflating
    // it when o=z. For 2 by 3 pixels that is 6 * 3 = 18 bytes.
    auto pixelsOf = [&](int width, int height) -> std::optional<std::vector<Rgb>> {
        std::string data = decodeBase64(payload);
        if (text(keys, 'o') == "z") {
            auto inflated = inflateExactly(data, at(0, height, width) * 3);
            if (!inflated) {
                return std::nullopt;
            }
            data = std::move(*inflated);
        }
        if (text(keys, 'f') != "24" || data.size() != at(0, height, width) * 3) {
            return std::nullopt;
        }
        std::vector<Rgb> pixels(at(0, height, width));
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] =
                Rgb{static_cast<std::uint8_t>(data[3 * i]), static_cast<std::uint8_t>(data[3 * i + 1]),
                    static_cast<std::uint8_t>(data[3 * i + 2])};
        }
        return pixels;
    };
    if (action == "T" || action == "t") {
        KittyImage image{number(keys, 's'), number(keys, 'v'), {}, std::nullopt};
        auto pixels = pixelsOf(image.width, image.height);
        if (!pixels || id == 0) {
            m_problems.push_back("a kitty image without pixels or number");
            return;
        }
        image.pixels = std::move(*pixels);
        if (action == "T") {
            // The model never moves the cursor for an image, which matches a terminal only when
            // C=1 is given. The placement is still made.
            if (text(keys, 'C') != "1") {
                m_problems.push_back("a kitty placement that moves the cursor");
            }
            image.placedAt = cursor();
            image.layer = number(keys, 'z');
            // Ever-growing count that settles which of two images on the same layer was placed
            // later.
            image.placed = ++m_kittyPlacements;
        }
        // Reusing a number replaces the old image along with its placement, so a plain "t" takes
        // it off the glass.
        m_kittyImages[id] = std::move(image);
        return;
    }
    if (action == "f") {
        const auto found = m_kittyImages.find(id);
        const int left = number(keys, 'x');
        const int top = number(keys, 'y');
        const int width = number(keys, 's');
        const int height = number(keys, 'v');
        auto pixels = pixelsOf(width, height);
        // The lookup is tested first, since the later conditions read the found image. An edit
        // must lie wholly inside: x=8 with a width of 4 reaches 12 and is refused for an image 10
        // wide.
        if (found == m_kittyImages.end() || text(keys, 'r') != "1" || !pixels || left < 0 || top < 0 ||
            left + width > found->second.width || top + height > found->second.height) {
            m_problems.push_back("a kitty edit that does not fit its image");
            return;
        }
        KittyImage& image = found->second;
        for (int y = 0; y < height; ++y) {
            // Copies row by row because the edit and the image have different widths. A placed
            // image shows the change the next time the glass is composed.
            std::copy_n(&(*pixels)[at(0, y, width)], width, &image.pixels[at(left, top + y, image.width)]);
        }
        return;
    }
    m_problems.push_back("a kitty action " + action);
}

Glass TerminalModel::glass() const {
    // Starts from a copy of the sixel pixels, so kitty images cover them whatever their layer.
    Glass glass = m_sixelGlass;
    const int glassWidth = m_columns * m_cellWidthPx;
    const int glassHeight = m_rows * m_cellHeightPx;
    std::vector<const KittyImage*> placed;
    for (const auto& [id, image] : m_kittyImages) {
        if (image.placedAt) {
            placed.push_back(&image);
        }
    }
    std::sort(placed.begin(), placed.end(), [](const KittyImage* a, const KittyImage* b) {
        // Lower layers are drawn first, and within a layer the older placement. An image on layer
        // 1 covers one on layer 0 even if it was placed earlier.
        return std::pair{a->layer, a->placed} < std::pair{b->layer, b->placed};
    });
    for (const KittyImage* shown : placed) {
        const KittyImage& image = *shown;
        const int left = image.placedAt->second * m_cellWidthPx;
        const int top = image.placedAt->first * m_cellHeightPx;
        // Parts beyond the right and bottom edges are cut off silently, unlike with sixel images.
        for (int y = 0; y < image.height && top + y < glassHeight; ++y) {
            for (int x = 0; x < image.width && left + x < glassWidth; ++x) {
                glass[at(left + x, top + y, glassWidth)] = image.pixels[at(x, y, image.width)];
            }
        }
    }
    return glass;
}

TerminalModel::Cell TerminalModel::cell(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(m_screen, VTermPos{row, column}, &cell);
    Cell result;
    // Only the first code point is kept, so combining marks are dropped; an empty cell gives 0.
    result.symbol = cell.chars[0];
    result.defaultBackground = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
    result.foreground = rgbOf(cell.fg, m_screen);
    result.background = rgbOf(cell.bg, m_screen);
    return result;
}

std::string TerminalModel::rowText(int row) const {
    std::string line;
    for (int column = 0; column < m_columns; ++column) {
        const std::uint32_t symbol = cell(row, column).symbol;
        // Empty cells become spaces and anything outside ASCII a '?', which keeps one character
        // per column. Trailing spaces are cut afterwards, so a blank row gives an empty string.
        line += symbol == 0 ? ' ' : symbol < 0x80 ? static_cast<char>(symbol) : '?';
    }
    const std::size_t end = line.find_last_not_of(' ');
    return end == std::string::npos ? std::string{} : line.substr(0, end + 1);
}

// Looks at the colours the next text would be written in, not at any cell. Other attributes, such
// as bold, are not considered.
bool TerminalModel::penIsDefault() const {
    const VTermState* state = vterm_obtain_state(m_vterm);
    VTermValue foreground{};
    VTermValue background{};
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &foreground);
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &background);
    return VTERM_COLOR_IS_DEFAULT_FG(&foreground.color) && VTERM_COLOR_IS_DEFAULT_BG(&background.color);
}

}  // namespace glimmer::test
