#include "platform/terminal/SymbolPainter.h"

#include <chafa.h>

#include <algorithm>
#include <new>

namespace glimmer {

namespace {

constexpr std::uint32_t kSpace = 0x20;
constexpr std::uint32_t kFullBlock = 0x2588;
constexpr std::int32_t kAnyColour = -1;
// Unchanged cells between two changed ones in a row cost less written again than a cursor move.
constexpr int kBridgedCells = 3;
constexpr int kFirstBrightColour = 8;
// The twinkle changes groups of a few shapes only; a resize makes new ones.
constexpr std::size_t kKeptCanvases = 64;

ChafaCanvasMode canvasModeOf(SymbolColours colours) {
    switch (colours) {
        case SymbolColours::Truecolor: return CHAFA_CANVAS_MODE_TRUECOLOR;
        // The first 16 entries of a 256-colour terminal are its theme's; the other 240 are fixed.
        case SymbolColours::Indexed256: return CHAFA_CANVAS_MODE_INDEXED_240;
        case SymbolColours::Indexed16: return CHAFA_CANVAS_MODE_INDEXED_16;
    }
    return CHAFA_CANVAS_MODE_INDEXED_16;
}

SymbolPainter::Cell normalised(SymbolPainter::Cell cell) {
    if (cell.symbol == kFullBlock) {
        return {kSpace, kAnyColour, cell.foreground};
    }
    if (cell.symbol == kSpace) {
        cell.foreground = kAnyColour;
    }
    return cell;
}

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

}  // namespace

SymbolPainter::SymbolPainter(SymbolColours colours) : m_colours(colours) {
    // One thread: the display runs on the program's only thread, and a pool would only cost.
    chafa_set_n_threads(1);
    m_symbols = chafa_symbol_map_new();
    m_config = chafa_canvas_config_new();
    if (m_symbols == nullptr || m_config == nullptr) {
        throw std::bad_alloc();
    }
    const auto tags = static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID |
                                                   CHAFA_SYMBOL_TAG_HALF | CHAFA_SYMBOL_TAG_QUAD);
    chafa_symbol_map_add_by_tags(m_symbols, tags);
    chafa_canvas_config_set_symbol_map(m_config, m_symbols);
    chafa_canvas_config_set_canvas_mode(m_config, canvasModeOf(colours));
    chafa_canvas_config_set_dither_mode(m_config, CHAFA_DITHER_MODE_NONE);
    chafa_canvas_config_set_preprocessing_enabled(m_config, FALSE);
    // The median keeps a light's colour as it is where the average would mix it with the tree.
    chafa_canvas_config_set_color_extractor(m_config, CHAFA_COLOR_EXTRACTOR_MEDIAN);
}

SymbolPainter::~SymbolPainter() {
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
    m_glass.assign(static_cast<std::size_t>(layout.columns) * static_cast<unsigned>(std::max(layout.rows, 0)), Cell{});
    m_foreground = -1;
    m_background = -1;
    if (!layout.empty()) {
        paintCells(out, frame, {CellRect{0, 0, layout.columns, layout.rows}});
    }
}

void SymbolPainter::paintCells(std::string& out, const PictureFrame& frame, const std::vector<CellRect>& rects) {
    for (const CellRect& rect : rects) {
        render(frame, rect);
        write(out, frame, rect);
    }
}

void SymbolPainter::render(const PictureFrame& frame, const CellRect& rect) {
    const SampleRect samples = samplesOf(frame.layout, rect);
    m_samples.resize(static_cast<std::size_t>(samples.width()) * static_cast<unsigned>(samples.height()) * 3);
    std::uint8_t* byte = m_samples.data();
    for (int y = samples.top; y < samples.bottom; ++y) {
        const Attribute* raster = frame.screen.row(frame.sampler.rasterY(y));
        for (int x = samples.left; x < samples.right; ++x) {
            const Rgb& colour = frame.colours[raster[frame.sampler.rasterX(x)]];
            *byte++ = colour.red;
            *byte++ = colour.green;
            *byte++ = colour.blue;
        }
    }
    ChafaCanvas* canvas = canvasOf(rect.columns, rect.rows);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, m_samples.data(), samples.width(), samples.height(),
                                 samples.width() * 3);
    m_rendered.resize(static_cast<std::size_t>(rect.columns) * static_cast<unsigned>(rect.rows));
    for (int row = 0; row < rect.rows; ++row) {
        for (int column = 0; column < rect.columns; ++column) {
            gint foreground = 0;
            gint background = 0;
            chafa_canvas_get_raw_colors_at(canvas, column, row, &foreground, &background);
            const Cell cell{chafa_canvas_get_char_at(canvas, column, row), foreground, background};
            m_rendered[static_cast<unsigned>(row * rect.columns + column)] = normalised(cell);
        }
    }
}

ChafaCanvas* SymbolPainter::canvasOf(int columns, int rows) {
    const auto kept = m_canvases.find({columns, rows});
    if (kept != m_canvases.end()) {
        return kept->second;
    }
    if (m_canvases.size() >= kKeptCanvases) {
        for (const auto& [shape, canvas] : m_canvases) {
            chafa_canvas_unref(canvas);
        }
        m_canvases.clear();
    }
    ChafaCanvasConfig* config = chafa_canvas_config_copy(m_config);
    chafa_canvas_config_set_geometry(config, columns, rows);
    ChafaCanvas* canvas = chafa_canvas_new(config);
    chafa_canvas_config_unref(config);
    if (canvas == nullptr) {
        throw std::bad_alloc();
    }
    m_canvases.emplace(std::pair{columns, rows}, canvas);
    return canvas;
}

void SymbolPainter::write(std::string& out, const PictureFrame& frame, const CellRect& rect) {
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
            for (int next = column + 1; next < rect.columns && next <= last + kBridgedCells + 1; ++next) {
                last = glass(row, next) == rendered(row, next) ? last : next;
            }
            appendCursorTo(out, frame.layout.row + rect.row + row, frame.layout.column + rect.column + column);
            for (; column <= last; ++column) {
                writeCell(out, rendered(row, column));
                glass(row, column) = rendered(row, column);
            }
        }
    }
}

void SymbolPainter::writeCell(std::string& out, const Cell& cell) {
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
            const int base = foreground ? (bright ? 90 : 30) : (bright ? 100 : 40);
            appendNumber(out, base + colour % kFirstBrightColour);
            return;
        }
    }
}

}  // namespace glimmer
