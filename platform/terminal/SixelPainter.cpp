#include "platform/terminal/SixelPainter.h"

#include <algorithm>
#include <array>
#include <memory>

#include "platform/terminal/TerminalProtocols.h"

namespace glimmer {

namespace {

constexpr int kBandRows = 6;
// mlterm's work for a refresh grows with the number of images far more than with their size:
// changed cells up to four apart share one image, which takes a quarter off its CPU for a third
// more bytes. xterm and Konsole spend the same either way.
constexpr int kCellGap = 4;
// A terminal that does not tell its largest image (xterm 379 and mlterm answer no XTSMGRAPHICS)
// gets none larger than xterm's default limit; xterm drops a larger one whole.
constexpr int kUntoldMostImagePx = 1000;
constexpr char kSixelZero = '?';
// A run of this many equal sixels or more is shorter as a repeat.
constexpr int kShortestRepeat = 4;

// Colour registers take each primary in percent.
long percentOf(std::uint8_t level) {
    return (static_cast<long>(level) * 100 + 127) / 255;
}

void appendRun(std::string& out, char sixel, int count) {
    if (count >= kShortestRepeat) {
        out += '!';
        appendNumber(out, count);
        out += sixel;
    } else {
        out.append(static_cast<std::size_t>(count), sixel);
    }
}

// One colour's sixels across a band; the run of empty sixels at its end is left out.
void appendColourLine(std::string& out, const std::uint8_t* masks, int width) {
    int end = width;
    while (end > 0 && masks[end - 1] == 0) {
        --end;
    }
    for (int x = 0; x < end;) {
        int next = x + 1;
        while (next < end && masks[next] == masks[x]) {
            ++next;
        }
        appendRun(out, static_cast<char>(kSixelZero + masks[x]), next - x);
        x = next;
    }
}

class SixelImage {
public:
    SixelImage(std::string& out, const PictureFrame& frame, const SampleRect& rect)
        : m_out(out),
          m_frame(frame),
          m_rect(rect),
          m_masks(static_cast<std::size_t>(kAttributeCount) * static_cast<unsigned>(rect.width())) {}

    void append() {
        m_out += "\x1bP0;1;0q\"1;1;";
        appendNumber(m_out, m_rect.width());
        m_out += ';';
        appendNumber(m_out, m_rect.height());
        for (int top = m_rect.top; top < m_rect.bottom; top += kBandRows) {
            if (top != m_rect.top) {
                m_out += '-';
            }
            appendBand(top);
        }
        m_out += "\x1b\\";
    }

private:
    void appendBand(int top) {
        std::fill(m_masks.begin(), m_masks.end(), std::uint8_t{0});
        std::array<bool, kAttributeCount> used{};
        const int width = m_rect.width();
        for (int row = 0; row < kBandRows && top + row < m_rect.bottom; ++row) {
            const auto bit = static_cast<std::uint8_t>(1U << static_cast<unsigned>(row));
            const Attribute* raster = m_frame.screen.row(m_frame.sampler.rasterY(top + row));
            for (int x = 0; x < width; ++x) {
                const Attribute attribute = raster[m_frame.sampler.rasterX(m_rect.left + x)];
                m_masks[static_cast<unsigned>(attribute * width + x)] |= bit;
                used[attribute] = true;
            }
        }
        bool first = true;
        for (int attribute = 0; attribute < kAttributeCount; ++attribute) {
            if (!used[static_cast<unsigned>(attribute)]) {
                continue;
            }
            if (!first) {
                m_out += '$';
            }
            first = false;
            selectColour(attribute);
            appendColourLine(m_out, &m_masks[static_cast<unsigned>(attribute * width)], width);
        }
    }

    // The first use of a register in an image also sets its colour, in percent of each primary.
    // A definition does not select the register in xterm, so a bare "#n" always follows.
    void selectColour(int attribute) {
        if (!m_defined[static_cast<unsigned>(attribute)]) {
            m_defined[static_cast<unsigned>(attribute)] = true;
            m_out += '#';
            appendNumber(m_out, attribute);
            m_out += ";2";
            const Rgb& colour = m_frame.colours[static_cast<unsigned>(attribute)];
            for (const std::uint8_t level : {colour.red, colour.green, colour.blue}) {
                m_out += ';';
                appendNumber(m_out, percentOf(level));
            }
        }
        m_out += '#';
        appendNumber(m_out, attribute);
    }

    std::string& m_out;
    const PictureFrame& m_frame;
    SampleRect m_rect;
    std::vector<std::uint8_t> m_masks;
    std::array<bool, kAttributeCount> m_defined{};
};

// The cells taken further down until they end with a band: Konsole paints the rows a band leaves
// out in register 0, and mlterm fills the rest of a cell an image covers only in part with the
// background, so an image must end where both a band and a cell end (or at the picture's end).
CellRect inWholeBands(CellRect cells, const PictureLayout& layout) {
    while (cells.row + cells.rows < layout.rows && cells.rows * layout.cellHeightPx % kBandRows != 0) {
        ++cells.rows;
    }
    return cells;
}

}  // namespace

void appendSixelImage(std::string& out, const PictureFrame& frame, const SampleRect& rect) {
    if (rect.width() <= 0 || rect.height() <= 0) {
        return;
    }
    SixelImage(out, frame, rect).append();
}

PictureLayout SixelPainter::layoutFor(const TerminalSize& terminal) const {
    TerminalSize limited = terminal;
    if (limited.mostImageWidthPx <= 0 || limited.mostImageHeightPx <= 0) {
        limited.mostImageWidthPx = kUntoldMostImagePx;
        limited.mostImageHeightPx = kUntoldMostImagePx;
    }
    return pixelLayout(limited, kBandRows);
}

int SixelPainter::cellGap() const {
    return kCellGap;
}

void SixelPainter::paintWhole(std::string& out, const PictureFrame& frame) {
    const PictureLayout& layout = frame.layout;
    paintCells(out, frame, {CellRect{0, 0, layout.columns, layout.rows}});
}

void SixelPainter::paintCells(std::string& out, const PictureFrame& frame,
                              const std::vector<CellRect>& rects) {
    const PictureLayout& layout = frame.layout;
    for (const CellRect& cells : rects) {
        appendCursorTo(out, layout.row + cells.row, layout.column + cells.column);
        appendSixelImage(out, frame, samplesOf(layout, inWholeBands(cells, layout)));
    }
}

std::unique_ptr<PicturePainter> makeSixelPainter(const PainterInputs& /*inputs*/) {
    return std::make_unique<SixelPainter>();
}

}  // namespace glimmer
