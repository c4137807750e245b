#pragma once
// A terminal rebuilt from the bytes a program wrote to it, for the tests to look at: libvterm keeps
// the text screen (symbols, colours, cursor, alternate screen, title), and the graphics the
// display sends beside the text are decoded here into the pixels they put on the glass: sixel
// images through libsixel, kitty graphics from base 64 and zlib.
//
// Graphics strings and the few control sequences the tests care about (leaving the alternate
// screen, the end of a synchronized refresh, the title stack) are picked out of the stream before
// the rest goes to libvterm, which tracks where the cursor is when an image arrives.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/Screen.h"

struct VTerm;
struct VTermScreen;

namespace glimmer::test {

using Glass = std::vector<std::optional<Rgb>>;  // one entry per terminal pixel; nullopt: no image

class TerminalModel {
public:
    TerminalModel(int columns, int rows, int cellWidthPx, int cellHeightPx);
    TerminalModel(const TerminalModel&) = delete;
    TerminalModel& operator=(const TerminalModel&) = delete;
    ~TerminalModel();

    // The terminal's own first 16 colours, which colour numbers 0 to 15 show.
    void setColours16(const std::array<Rgb, 16>& colours);

    void feed(std::string_view bytes);
    void resize(int columns, int rows);

    struct Cell {
        std::uint32_t symbol = 0;
        Rgb foreground{};
        Rgb background{};
        bool defaultBackground = true;
    };
    [[nodiscard]] Cell cell(int row, int column) const;
    [[nodiscard]] std::string rowText(int row) const;
    [[nodiscard]] bool alternateScreen() const { return m_alternate; }
    [[nodiscard]] bool cursorVisible() const { return m_cursorVisible; }
    [[nodiscard]] const std::string& title() const { return m_title; }
    // The pen is back at the terminal's own colours.
    [[nodiscard]] bool penIsDefault() const;

    // The pixels the images put on the screen now, kitty images composed at their placements.
    [[nodiscard]] Glass glass() const;
    [[nodiscard]] int columns() const { return m_columns; }
    [[nodiscard]] int rows() const { return m_rows; }
    [[nodiscard]] int cellWidthPx() const { return m_cellWidthPx; }
    [[nodiscard]] int cellHeightPx() const { return m_cellHeightPx; }

    // Ends of synchronized refreshes seen so far, and the glass as the last one left it.
    [[nodiscard]] int refreshes() const { return m_refreshes; }
    [[nodiscard]] const Glass& glassAtLastRefresh() const { return m_glassAtRefresh; }
    [[nodiscard]] std::size_t kittyImages() const { return m_kittyImages.size(); }
    // Called just before the program leaves the alternate screen.
    std::function<void(const TerminalModel&)> beforeLeavingAlternate;
    // Called at the end of each synchronized refresh, while the screen shows what it drew.
    std::function<void(const TerminalModel&)> atRefreshEnd;
    // Whatever could not be understood, one line each; a test expects none.
    [[nodiscard]] const std::vector<std::string>& problems() const { return m_problems; }

private:
    struct KittyImage {
        int width = 0;
        int height = 0;
        std::vector<Rgb> pixels;
        std::optional<std::pair<int, int>> placedAt;  // cell row and column
        int layer = 0;                                // z: higher layers cover lower ones
        std::uint64_t placed = 0;                     // in one layer, later placements cover earlier ones
    };

    void feedText(std::string_view bytes);
    std::size_t takeEscape(std::string_view bytes);
    void controlSequence(std::string_view sequence);
    void sixelImage(std::string_view sequence);
    void kittyCommand(std::string_view sequence);
    void kittyAction(const std::map<char, std::string>& keys, const std::string& payload);
    [[nodiscard]] std::pair<int, int> cursor() const;
    void clearGlass();

    int m_columns;
    int m_rows;
    int m_cellWidthPx;
    int m_cellHeightPx;
    VTerm* m_vterm = nullptr;
    VTermScreen* m_screen = nullptr;
    std::string m_held;
    Glass m_sixelGlass;
    Glass m_glassAtRefresh;
    std::map<std::uint32_t, KittyImage> m_kittyImages;
    std::uint64_t m_kittyPlacements = 0;
    std::map<char, std::string> m_kittyChunkKeys;
    std::string m_kittyChunks;
    bool m_alternate = false;
    bool m_cursorVisible = true;
    std::string m_title;
    std::vector<std::string> m_titleStack;
    int m_refreshes = 0;
    std::vector<std::string> m_problems;

    friend struct TerminalModelCallbacks;
};

}  // namespace glimmer::test
