#pragma once
// The picture as coloured symbols, for terminals that show no images: libchafa picks for each cell
// a block symbol (half blocks and quadrants) with a foreground and a background colour, from an
// 8 x 8 block of samples. A cell's symbol depends on its own samples alone, so only the cells that
// changed are rendered again, a run of them in a row at a time; a cell of one colour only (most of
// the sky and the tree) is the space on that colour, rendered once per colour. Only the cells
// whose symbol or colours really differ from the glass are written, in runs. Cells compare
// normalised: a full block is a space on its colour, and a space's foreground does not count.
// With 16 colours and the terminal's own 16 known, every colour is the nearest of those. A
// terminal without UTF-8 gets spaces only, each cell on one of the colours its samples show.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal/PicturePainter.h"

// libchafa's types, kept out of the includers.
struct ChafaSymbolMap;
struct ChafaCanvasConfig;
struct ChafaCanvas;

namespace glimmer {

enum class SymbolColours { Truecolor, Indexed256, Indexed16 };

class SymbolPainter final : public PicturePainter {
public:
    static constexpr int kSamplesPerCell = 8;

    // The terminal's own first 16 colours, as it reported them.
    using TerminalColours = std::array<Rgb, 16>;

    // Throws std::bad_alloc when libchafa cannot set up. `terminalColours` counts only with
    // SymbolColours::Indexed16; without them libchafa takes the usual 16.
    explicit SymbolPainter(SymbolColours colours,
                           const std::optional<TerminalColours>& terminalColours = std::nullopt,
                           bool utf8Symbols = true);
    ~SymbolPainter() override;

    [[nodiscard]] PictureLayout layoutFor(const TerminalSize& terminal) const override;
    void paintWhole(std::string& out, const PictureFrame& frame) override;
    void paintCells(std::string& out, const PictureFrame& frame, const std::vector<CellRect>& rects) override;
    [[nodiscard]] int cellGap() const override { return 0; }
    void forgetPen() override {
        m_foreground = -1;
        m_background = -1;
    }

    // A cell as the terminal shows it; symbol 0 stands for a cell whose content is not known.
    struct Cell {
        std::uint32_t symbol = 0;
        std::int32_t foreground = 0;
        std::int32_t background = 0;
        friend bool operator==(const Cell&, const Cell&) = default;
    };

private:
    // A canvas one cell high and at least `columns` wide, in a few widths kept for reuse: making
    // one prepares the symbols anew, which costs more than rendering a few cells.
    ChafaCanvas* canvasFor(int columns);
    void render(const PictureFrame& frame, const CellRect& rect);
    void renderRun(const PictureFrame& frame, int row, int firstColumn, int lastColumn, Cell* into);
    [[nodiscard]] Cell flatCell(const Rgb& colour);
    void write(std::string& out, const PictureFrame& frame, const CellRect& rect);
    void writeCell(std::string& out, const Cell& cell);
    void appendColour(std::string& out, bool foreground, std::int32_t colour) const;
    [[nodiscard]] Cell cellAt(ChafaCanvas* canvas, int column) const;
    // The colour each sample shows: the palette's, or the nearest the terminal has.
    void takeShownColours(const PictureFrame& frame);

    SymbolColours m_colours;
    std::optional<TerminalColours> m_terminalColours;
    bool m_utf8Symbols;
    std::array<int, kAttributeCount> m_inPicture{};  // without UTF-8: pixels of each attribute
    std::array<Rgb, kAttributeCount> m_shown{};
    ChafaSymbolMap* m_symbols = nullptr;
    ChafaCanvasConfig* m_config = nullptr;
    std::map<int, ChafaCanvas*> m_canvases;
    std::map<std::uint32_t, Cell> m_flatCells;
    int m_columns = 0;
    std::vector<Cell> m_glass;
    std::vector<Cell> m_rendered;
    std::vector<std::uint8_t> m_samples;
    std::int32_t m_foreground = -1;  // the terminal's current colours; -1 when not known
    std::int32_t m_background = -1;
};

}  // namespace glimmer
