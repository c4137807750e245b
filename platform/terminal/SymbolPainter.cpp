/*
 * Draws the picture as text cells in two steps for each rectangle: libchafa's symbols and colours
 * go into a scratch grid, then the cells that differ from a record of the glass are appended as
 * escape sequences. A whole paint sizes that record and marks it unknown, so it must come before
 * any paint of single rectangles and again when the layout changes. The record and the pen colours
 * change as bytes are appended, so they hold only if the caller's string reaches the terminal.
 * Canvases and one-colour cells are kept for the painter's life, which works because its colour
 * settings are fixed at construction.
 */
#include "platform/terminal/SymbolPainter.h"

#include <chafa.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <optional>

#include "platform/terminal/TerminalProtocols.h"

namespace glimmer {

namespace {

constexpr std::uint32_t kSpace = 0x20;
constexpr std::uint32_t kFullBlock = 0x2588;
constexpr std::int32_t kAnyColour = -1;
// Unchanged cells between two changed ones in a row cost less written again than a cursor move.
constexpr int kBridgedCells = 3;
constexpr int kFirstBrightColour = 8;

ChafaCanvasMode canvasModeOf(SymbolColours colours) {
    switch (colours) {
        case SymbolColours::Truecolor:
            return CHAFA_CANVAS_MODE_TRUECOLOR;
        // The first 16 entries of a 256-colour terminal are its theme's; the other 240 are fixed.
        case SymbolColours::Indexed256:
            return CHAFA_CANVAS_MODE_INDEXED_240;
        case SymbolColours::Indexed16:
            return CHAFA_CANVAS_MODE_INDEXED_16;
    }
    return CHAFA_CANVAS_MODE_INDEXED_16;
}

// Gives cells that look the same one form, so that comparing them with == finds no false changes.
// A full block with foreground 5 on background 2 becomes a space on background 5, and the 2, which
// nobody can see, is dropped.
SymbolPainter::Cell normalised(SymbolPainter::Cell cell) {
    if (cell.symbol == kFullBlock) {
        return {kSpace, kAnyColour, cell.foreground};
    }
    if (cell.symbol == kSpace) {
        cell.foreground = kAnyColour;
    }
    return cell;
}

// Each branch puts the high bits in the lead byte and six bits in each byte after it: the full
// block 0x2588 becomes E2 96 88. The code is not checked, so it must be a valid code point.
void appendUtf8(std::string& out, std::uint32_t code) {
    auto byte = [&out](std::uint32_t value) { out += static_cast<char>(static_cast<unsigned char>(value)); };
    if (code < 0x80) {
        byte(code);
    } else if (code < 0x800) {
        byte(0xC0 | (code >> 6));
        byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        byte(0xE0 | (code >> 12));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    } else {
        byte(0xF0 | (code >> 18));
        byte(0x80 | ((code >> 12) & 0x3F));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    }
}

// The one attribute of all the samples of a cell, if it has only one.
std::optional<Attribute> flatAttributeOf(const PictureFrame& frame, int column, int row) {
    const int left = column * SymbolPainter::kSamplesPerCell;
    const int top = row * SymbolPainter::kSamplesPerCell;
    // One sample is enough to compare with: the first that differs ends the search, and only a
    // cell of one attribute is read to its end.
    const Attribute first = frame.attributeAt(left, top);
    for (int y = top; y < top + SymbolPainter::kSamplesPerCell; ++y) {
        const Attribute* raster = frame.screen.row(frame.sampler.rasterY(y));
        for (int x = left; x < left + SymbolPainter::kSamplesPerCell; ++x) {
            if (raster[frame.sampler.rasterX(x)] != first) {
                return std::nullopt;
            }
        }
    }
    return first;
}

// How many raster pixels show each attribute.
std::array<int, kAttributeCount> attributeCountsOf(const Screen& screen) {
    std::array<int, kAttributeCount> counts{};
    for (int y = 0; y < kScreenHeightPx; ++y) {
        const Attribute* raster = screen.row(y);
        for (int x = 0; x < kScreenWidthPx; ++x) {
            ++counts[raster[x]];
        }
    }
    return counts;
}

// A cell's one colour where it can show no symbol: of the attributes that cover at least a
// quarter of its samples, the one the whole picture shows least, so that a light on the tree or
// the tree's edge against the sky stays in sight; the one most samples show where none covers so
// much.
Attribute tellingAttributeOf(const PictureFrame& frame, int column, int row,
                             const std::array<int, kAttributeCount>& inPicture) {
    constexpr int kSamples = SymbolPainter::kSamplesPerCell * SymbolPainter::kSamplesPerCell;
    std::array<int, kAttributeCount> counts{};
    const int left = column * SymbolPainter::kSamplesPerCell;
    const int top = row * SymbolPainter::kSamplesPerCell;
    for (int y = top; y < top + SymbolPainter::kSamplesPerCell; ++y) {
        const Attribute* raster = frame.screen.row(frame.sampler.rasterY(y));
        for (int x = left; x < left + SymbolPainter::kSamplesPerCell; ++x) {
            ++counts[raster[frame.sampler.rasterX(x)]];
        }
    }
    // Starts from the attribute with the most samples. If that one covers less than a quarter, no
    // other can cover more, so the loop below changes nothing and it stands.
    auto chosen = static_cast<Attribute>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    for (std::size_t attribute = 0; attribute < counts.size(); ++attribute) {
        // A quarter of the 64 samples is 16. In a cell with counts 40, 20 and 4, the 20 replaces
        // the 40 if its attribute is rarer in the whole picture, while the 4 is never considered.
        // The strict comparison keeps the earlier choice when two are equally rare.
        if (4 * counts[attribute] >= kSamples && inPicture[attribute] < inPicture[chosen]) {
            chosen = static_cast<Attribute>(attribute);
        }
    }
    return chosen;
}

// Puts the colour in the 0xRRGGBB form that libchafa uses for direct colours; unpacked() is the
// inverse. No two colours share a value, so it also serves as the key of m_flatCells.
std::uint32_t packed(const Rgb& colour) {
    return (std::uint32_t{colour.red} << 16) | (std::uint32_t{colour.green} << 8) | colour.blue;
}

// The terminal colour nearest to `colour`, as its number.
std::int32_t nearestOf(const SymbolPainter::TerminalColours& colours, const Rgb& colour) {
    std::int32_t nearest = 0;
    // A negative best means that nothing has been compared yet, so entry 0 is always taken first.
    // After that only a strictly smaller distance wins, so of two equal terminal colours the lower
    // number is used.
    long best = -1;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const long red = colours[i].red - colour.red;
        const long green = colours[i].green - colour.green;
        const long blue = colours[i].blue - colour.blue;
        const long distance = red * red + green * green + blue * blue;
        if (best < 0 || distance < best) {
            best = distance;
            nearest = static_cast<std::int32_t>(i);
        }
    }
    return nearest;
}

Rgb unpacked(std::int32_t colour) {
    return Rgb{static_cast<std::uint8_t>((colour >> 16) & 0xFF),
               static_cast<std::uint8_t>((colour >> 8) & 0xFF), static_cast<std::uint8_t>(colour & 0xFF)};
}

}  // namespace

// Reads row 0 because every canvas is one cell high. Normalising comes last, when the colours are
// already in the form appendColour expects: a full block's foreground moves to the background as a
// finished number.
SymbolPainter::Cell SymbolPainter::cellAt(ChafaCanvas* canvas, int column) const {
    gint foreground = 0;
    gint background = 0;
    chafa_canvas_get_raw_colors_at(canvas, column, 0, &foreground, &background);
    if (m_terminalColours) {
        // libchafa drew in direct colour from the terminal's colours; these are their numbers.
        foreground = nearestOf(*m_terminalColours, unpacked(foreground));
        background = nearestOf(*m_terminalColours, unpacked(background));
    }
    return normalised(Cell{chafa_canvas_get_char_at(canvas, column, 0), foreground, background});
}

// Moves the palette to the terminal's colours before anything is rendered, so that libchafa weighs
// symbols by the colours the viewer will see. Both flat cells and runs read m_shown, so this has
// to run before render().
void SymbolPainter::takeShownColours(const PictureFrame& frame) {
    m_shown = frame.colours;
    if (m_terminalColours) {
        for (Rgb& colour : m_shown) {
            colour = (*m_terminalColours)[static_cast<std::size_t>(nearestOf(*m_terminalColours, colour))];
        }
    }
}

SymbolPainter::SymbolPainter(SymbolColours colours, const std::optional<TerminalColours>& terminalColours,
                             bool utf8Symbols)
    : m_colours(colours),
      m_terminalColours(colours == SymbolColours::Indexed16 ? terminalColours : std::nullopt),
      m_utf8Symbols(utf8Symbols) {
    // One thread: the display runs on the program's only thread, and a pool would only cost.
    chafa_set_n_threads(1);
    // m_config is only a template: canvasFor() copies it for each new canvas. A setting changed
    // after construction would miss the canvases already made and the cells in m_flatCells.
    m_symbols = chafa_symbol_map_new();
    m_config = chafa_canvas_config_new();
    if (m_symbols == nullptr || m_config == nullptr) {
        throw std::bad_alloc();
    }
    const auto tags = static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID |
                                                   CHAFA_SYMBOL_TAG_HALF | CHAFA_SYMBOL_TAG_QUAD);
    chafa_symbol_map_add_by_tags(m_symbols, tags);
    chafa_canvas_config_set_symbol_map(m_config, m_symbols);
    // With the terminal's colours known, libchafa works in direct colour although the output is
    // numbered: its own 16 may differ from the terminal's. cellAt() turns the result into numbers,
    // and m_colours stays Indexed16 for appendColour().
    chafa_canvas_config_set_canvas_mode(
        m_config, m_terminalColours ? CHAFA_CANVAS_MODE_TRUECOLOR : canvasModeOf(colours));
    // Dithering and preprocessing would change the samples before the symbols are chosen. A cell
    // must come out the same alone, in a run or from m_flatCells, so both stay off.
    chafa_canvas_config_set_dither_mode(m_config, CHAFA_DITHER_MODE_NONE);
    chafa_canvas_config_set_preprocessing_enabled(m_config, FALSE);
    // The median keeps a light's colour as it is where the average would mix it with the tree.
    chafa_canvas_config_set_color_extractor(m_config, CHAFA_COLOR_EXTRACTOR_MEDIAN);
}

SymbolPainter::~SymbolPainter() {
    // The map holds plain pointers, and the reference from chafa_canvas_new is the painter's to
    // release.
    for (const auto& [shape, canvas] : m_canvases) {
        chafa_canvas_unref(canvas);
    }
    chafa_canvas_config_unref(m_config);
    chafa_symbol_map_unref(m_symbols);
}

PictureLayout SymbolPainter::layoutFor(const TerminalSize& terminal) const {
    return symbolLayout(terminal, kSamplesPerCell);
}

void SymbolPainter::paintWhole(std::string& out, const PictureFrame& frame) {
    const PictureLayout& layout = frame.layout;
    m_columns = layout.columns;
    // Symbol 0 equals no rendered cell, so write() sends every cell of the new layout. A negative
    // row count is taken as none, which leaves the record empty.
    m_glass.assign(static_cast<std::size_t>(layout.columns) * static_cast<unsigned>(std::max(layout.rows, 0)),
                   Cell{});
    // The pen is forgotten as well, so the first cell written sets its colours whatever was sent
    // before.
    m_foreground = -1;
    m_background = -1;
    if (!layout.empty()) {
        paintCells(out, frame, {CellRect{0, 0, layout.columns, layout.rows}});
    }
}

// The rectangles must lie inside the layout of the last paintWhole(), whose width m_columns is the
// stride of m_glass; nothing here checks it.
void SymbolPainter::paintCells(std::string& out, const PictureFrame& frame,
                               const std::vector<CellRect>& rects) {
    takeShownColours(frame);
    if (!m_utf8Symbols) {
        // Counted anew for each paint, since the rarity of an attribute depends on the screen as
        // it is now.
        m_inPicture = attributeCountsOf(frame.screen);
    }
    for (const CellRect& rect : rects) {
        // m_rendered holds one rectangle at a time, so each must be written before the next is
        // rendered.
        render(frame, rect);
        write(out, frame, rect);
    }
}

void SymbolPainter::render(const PictureFrame& frame, const CellRect& rect) {
    m_rendered.resize(static_cast<std::size_t>(rect.columns) * static_cast<unsigned>(rect.rows));
    for (int row = 0; row < rect.rows; ++row) {
        Cell* cells = &m_rendered[static_cast<unsigned>(row * rect.columns)];
        int runStart = -1;
        // Goes one step past the last column, where nothing is flat and no run can go on, so a run
        // that touches the right edge is closed too. With six columns of which 0 and 5 are flat,
        // the run 1 to 4 is rendered at column 5; if 5 were not flat, the run 1 to 5 would be
        // rendered at step 6.
        for (int column = 0; column <= rect.columns; ++column) {
            std::optional<Attribute> flat;
            if (column < rect.columns) {
                // Without UTF-8 there is always an attribute, so no run ever starts and libchafa
                // is asked only for one-colour cells.
                flat = m_utf8Symbols
                           ? flatAttributeOf(frame, rect.column + column, rect.row + row)
                           : tellingAttributeOf(frame, rect.column + column, rect.row + row, m_inPicture);
            }
            const bool inRun = column < rect.columns && !flat;
            if (inRun && runStart < 0) {
                runStart = column;
            }
            if (!inRun && runStart >= 0) {
                renderRun(frame, rect.row + row, rect.column + runStart, rect.column + column - 1,
                          cells + runStart);
                runStart = -1;
            }
            if (flat) {
                cells[column] = flatCell(m_shown[*flat]);
            }
        }
    }
}

// Renders the cells firstColumn to lastColumn, both included, of one picture row; `into` needs
// room for all of them.
void SymbolPainter::renderRun(const PictureFrame& frame, int row, int firstColumn, int lastColumn,
                              Cell* into) {
    const int columns = lastColumn - firstColumn + 1;
    ChafaCanvas* canvas = canvasFor(columns);
    gint canvasColumns = 0;
    gint canvasRows = 0;
    chafa_canvas_config_get_geometry(chafa_canvas_peek_config(canvas), &canvasColumns, &canvasRows);
    // The canvas may be wider than the run: its last cells stay black and are not looked at.
    const int width = canvasColumns * kSamplesPerCell;
    // Clears what the last use of this shared buffer left. A run of 5 cells gets a canvas of 8, so
    // the buffer has 8 rows of 64 samples, 1536 bytes, of which the run fills the first 40 samples
    // in each row.
    m_samples.assign(static_cast<std::size_t>(width) * kSamplesPerCell * 3, 0);
    const int left = firstColumn * kSamplesPerCell;
    for (int y = 0; y < kSamplesPerCell; ++y) {
        const Attribute* raster = frame.screen.row(frame.sampler.rasterY(row * kSamplesPerCell + y));
        std::uint8_t* byte = &m_samples[static_cast<std::size_t>(y * width) * 3];
        for (int x = left; x < left + columns * kSamplesPerCell; ++x) {
            const Rgb& colour = m_shown[raster[frame.sampler.rasterX(x)]];
            *byte++ = colour.red;
            *byte++ = colour.green;
            *byte++ = colour.blue;
        }
    }
    // The samples have exactly the canvas's size, 8 by 8 for each cell. libchafa scales other
    // sizes to fit, which would shift colours across the cell borders.
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, m_samples.data(), width, kSamplesPerCell,
                                 width * 3);
    for (int column = 0; column < columns; ++column) {
        into[column] = cellAt(canvas, column);
    }
}

// Takes a colour from m_shown and asks libchafa only the first time it is met. The result can be
// kept for good because it depends on nothing but the colour and the fixed settings.
SymbolPainter::Cell SymbolPainter::flatCell(const Rgb& colour) {
    const auto known = m_flatCells.find(packed(colour));
    if (known != m_flatCells.end()) {
        return known->second;
    }
    ChafaCanvas* canvas = canvasFor(1);
    m_samples.resize(static_cast<std::size_t>(kSamplesPerCell) * kSamplesPerCell * 3);
    for (std::size_t i = 0; i < m_samples.size(); i += 3) {
        m_samples[i] = colour.red;
        m_samples[i + 1] = colour.green;
        m_samples[i + 2] = colour.blue;
    }
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, m_samples.data(), kSamplesPerCell, kSamplesPerCell,
                                 kSamplesPerCell * 3);
    const Cell cell = cellAt(canvas, 0);
    m_flatCells.emplace(packed(colour), cell);
    return cell;
}

ChafaCanvas* SymbolPainter::canvasFor(int columns) {
    // Rounds up to a power of two, so a run of 5 takes the canvas for 8 and one of 80 that for
    // 128. Runs of many lengths thus share a few canvases.
    int width = 1;
    while (width < columns) {
        width *= 2;
    }
    const auto kept = m_canvases.find(width);
    if (kept != m_canvases.end()) {
        return kept->second;
    }
    ChafaCanvasConfig* config = chafa_canvas_config_copy(m_config);
    chafa_canvas_config_set_geometry(config, width, 1);
    ChafaCanvas* canvas = chafa_canvas_new(config);
    // The canvas has its own copy of the configuration, so this reference can go at once, before
    // the check that may throw.
    chafa_canvas_config_unref(config);
    if (canvas == nullptr) {
        throw std::bad_alloc();
    }
    m_canvases.emplace(width, canvas);
    return canvas;
}

void SymbolPainter::write(std::string& out, const PictureFrame& frame, const CellRect& rect) {
    // The two grids have different strides: the glass covers the whole picture, m_rendered just
    // this rectangle.
    auto glass = [&](int row, int column) -> Cell& {
        return m_glass[static_cast<unsigned>((rect.row + row) * m_columns + rect.column + column)];
    };
    auto rendered = [&](int row, int column) -> const Cell& {
        return m_rendered[static_cast<unsigned>(row * rect.columns + column)];
    };
    for (int row = 0; row < rect.rows; ++row) {
        for (int column = 0; column < rect.columns; ++column) {
            if (glass(row, column) == rendered(row, column)) {
                continue;
            }
            int last = column;
            // Looks up to four cells past the last changed one, and each change found moves that
            // limit on. With changes at 2, 6 and 11, the run grows from 2 to 6, stops looking
            // after 10, and 11 gets a cursor move of its own.
            for (int next = column + 1; next < rect.columns && next <= last + kBridgedCells + 1; ++next) {
                last = glass(row, next) == rendered(row, next) ? last : next;
            }
            appendCursorTo(out, frame.layout.row + rect.row + row,
                           frame.layout.column + rect.column + column);
            // Leaves `column` one past the run, and the outer loop then skips that cell. It was
            // already compared above and found unchanged, or lies outside the rectangle.
            for (; column <= last; ++column) {
                writeCell(out, rendered(row, column));
                glass(row, column) = rendered(row, column);
            }
        }
    }
}

void SymbolPainter::writeCell(std::string& out, const Cell& cell) {
    // A space leaves the foreground pen alone, so the next symbol in the same colour need not set
    // it again.
    const bool setForeground = cell.symbol != kSpace && cell.foreground != m_foreground;
    const bool setBackground = cell.background != m_background;
    if (setForeground || setBackground) {
        out += "\x1b[";
        if (setForeground) {
            appendColour(out, true, cell.foreground);
            m_foreground = cell.foreground;
        }
        if (setBackground) {
            if (setForeground) {
                out += ';';
            }
            appendColour(out, false, cell.background);
            m_background = cell.background;
        }
        out += 'm';
    }
    appendUtf8(out, cell.symbol);
}

// Appends only the parameters; writeCell() adds the escape, the separator and the final m.
// Truecolor takes `colour` as 0xRRGGBB, the other two as a colour number.
void SymbolPainter::appendColour(std::string& out, bool foreground, std::int32_t colour) const {
    switch (m_colours) {
        case SymbolColours::Truecolor:
            out += foreground ? "38;2;" : "48;2;";
            appendNumber(out, (colour >> 16) & 0xFF);
            out += ';';
            appendNumber(out, (colour >> 8) & 0xFF);
            out += ';';
            appendNumber(out, colour & 0xFF);
            return;
        case SymbolColours::Indexed256:
            out += foreground ? "38;5;" : "48;5;";
            appendNumber(out, colour);
            return;
        case SymbolColours::Indexed16: {
            const bool bright = colour >= kFirstBrightColour;
            // Colours 8 to 15 have a range of their own: colour 12 is 94 as foreground and 104 as
            // background, colour 4 is 34 and 44.
            const int base = foreground ? (bright ? 90 : 30) : (bright ? 100 : 40);
            appendNumber(out, base + colour % kFirstBrightColour);
            return;
        }
    }
}

// The terminal's own 16 colours, where it told all of them.
std::unique_ptr<PicturePainter> makeSymbolPainter(const PainterInputs& inputs) {
    std::optional<SymbolPainter::TerminalColours> terminalColours;
    // One missing answer rules out all 16: its entry holds only an initial value, which
    // nearestOf() would take for a real colour.
    if (inputs.answers.allColours16Told()) {
        terminalColours = inputs.answers.colours16;
    }
    return std::make_unique<SymbolPainter>(inputs.symbolColours, terminalColours, inputs.utf8Symbols);
}

}  // namespace glimmer
