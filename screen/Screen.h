#pragma once
// The raster screen: one 640 x 350 surface of 4-bit attributes shown through a 16-entry palette, an
// 80 x 25 grid of 8 x 14 text cells over the same pixels, and the drawing and text state beside it.
//
// Data flow: the scene calls the operations below; each writes the raster in place and widens the
// dirty rectangle once per run or box (never per pixel); a palette change bumps paletteVersion().
// When an operation finishes, the screen tells its ScreenDisplay "changed" at most once. The display
// pulls at its own moment: takeDirty() hands it the rectangle changed since the last take, and a
// palette version it has not seen means every pixel must be converted again.
//
// Errors: an operation that meets a value it cannot take calls raiseError before it changes any
// state (path strings and fills excepted: what ran before the error stays done).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glimmer {

using Attribute = std::uint8_t;
using PaletteColour = std::uint8_t;
using Coord = std::int16_t;

inline constexpr int kScreenWidthPx = 640;
inline constexpr int kScreenHeightPx = 350;
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr int kScrollWindowRows = 24;
inline constexpr int kCellWidthPx = 8;
inline constexpr int kCellHeightPx = 14;
inline constexpr int kGraphicsMode = 9;
inline constexpr int kAttributeCount = 16;
// The flood fill's queue of pending spans: far more than any fill of the picture holds at once
// (four spans at its peak).
inline constexpr std::size_t kSpanQueueCapacity = 4096;

using Palette = std::array<PaletteColour, kAttributeCount>;
inline constexpr Palette kDefaultPalette{0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

struct Rgb {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The 64-colour code is rgbRGB: the low three bits are two thirds of each primary, the high three
// one third, so each primary has four levels, shown in 8 bits as 0, 85, 170, 255.
constexpr Rgb displayRgb(PaletteColour colour) {
    auto level = [colour](int twoThirdsBit, int oneThirdBit) {
        const int twoThirds = (colour >> twoThirdsBit) & 1;
        const int oneThird = (colour >> oneThirdBit) & 1;
        return static_cast<std::uint8_t>(85 * (2 * twoThirds + oneThird));
    };
    return Rgb{level(2, 5), level(1, 4), level(0, 3)};
}

// The sixteen colours a palette shows, the one conversion every display and file uses.
using PaletteRgb = std::array<Rgb, kAttributeCount>;
constexpr PaletteRgb paletteRgb(const Palette& palette) {
    PaletteRgb colours{};
    for (std::size_t attribute = 0; attribute < colours.size(); ++attribute) {
        colours[attribute] = displayRgb(palette[attribute]);
    }
    return colours;
}

struct LastPoint {
    Coord x = 320;
    Coord y = 175;
    std::uint8_t fracX = 128;  // 1/256 pixel; only turned path moves change the fractions
    std::uint8_t fracY = 128;
    friend bool operator==(const LastPoint&, const LastPoint&) = default;
};

struct TextCursor {
    int row = 1;     // 1..25
    int column = 1;  // 1..80, 81 right after a character was drawn in column 80
    friend bool operator==(const TextCursor&, const TextCursor&) = default;
};

// The path tracer's turn state; it lasts from one traced string to the next.
struct PathState {
    bool rotationOn = false;
    float rotCos = 0.0F;
    float rotXFromY = 0.0F;
    float rotYFromX = 0.0F;
};

struct ClipRect {
    int left = 0;
    int top = 0;
    int right = kScreenWidthPx - 1;
    int bottom = kScreenHeightPx - 1;
};

// Inclusive rectangle of pixels changed since the display last took it.
struct DirtyRect {
    int left = kScreenWidthPx;
    int top = kScreenHeightPx;
    int right = -1;
    int bottom = -1;

    [[nodiscard]] bool empty() const { return right < left || bottom < top; }
    void include(int x0, int y0, int x1, int y1);
    friend bool operator==(const DirtyRect&, const DirtyRect&) = default;
};

// What the screen needs of the display behind it. The platform implements it.
class ScreenDisplay {
public:
    ScreenDisplay() = default;
    ScreenDisplay(const ScreenDisplay&) = delete;
    ScreenDisplay& operator=(const ScreenDisplay&) = delete;
    virtual ~ScreenDisplay() = default;

    // Asked by setScreenMode before anything changes; false makes it raise "Illegal function call".
    virtual bool canShowMode9() = 0;
    // At most once per finished operation that changed pixels or the palette. Cheap: the display
    // only notes it and pulls takeDirty() when it refreshes.
    virtual void screenChanged() = 0;
    // Text control 7.
    virtual void bell() {}
};

class Screen {
public:
    explicit Screen(ScreenDisplay& display);

    // --- Display model -------------------------------------------------------------------------
    void setScreenMode(int mode);
    void clearScreen();
    void setColours(std::optional<int> foreground, std::optional<int> background = std::nullopt);

    // --- Points, lines and boxes ---------------------------------------------------------------
    void plotPoint(Coord x, Coord y, int colour);
    // Draws in the current drawing attribute; does not move the last point.
    void drawSegment(Coord x1, Coord y1, Coord x2, Coord y2);
    // colour -1: the foreground attribute.
    void fillBox(Coord x1, Coord y1, Coord x2, Coord y2, int colour = -1);

    // --- Path tracer ---------------------------------------------------------------------------
    void tracePath(std::string_view path);
    void resetPathState();

    // --- Flood fill ----------------------------------------------------------------------------
    // paint -1: the foreground attribute; border -1: the paint attribute.
    void floodFill(Coord x, Coord y, int paint = -1, int border = -1);
    // floodFill with a queue of queueCapacity spans, so that a full queue can be produced on
    // purpose. A queue that cannot hold two spans, or a full queue when a span is to be added,
    // raises "Out of memory"; what was painted by then stays painted and the display is told.
    void floodFillWithQueue(Coord x, Coord y, int paint, int border, std::size_t queueCapacity);

    // --- Text cells ----------------------------------------------------------------------------
    void moveCursor(std::optional<int> row, std::optional<int> column);
    void printText(std::string_view text);

    // --- State, for the scene, the displays and the tests ----------------------------------------
    [[nodiscard]] bool inGraphicsMode() const { return m_graphicsMode; }
    [[nodiscard]] Attribute pixel(int x, int y) const { return m_raster[index(x, y)]; }
    [[nodiscard]] const Attribute* row(int y) const { return &m_raster[index(0, y)]; }
    [[nodiscard]] const std::vector<Attribute>& raster() const { return m_raster; }
    [[nodiscard]] const Palette& palette() const { return m_palette; }
    // Moves on every palette change and never takes the value 0, so 0 can mean "never seen".
    [[nodiscard]] std::uint32_t paletteVersion() const { return m_paletteVersion; }
    [[nodiscard]] PaletteColour borderColour() const { return m_borderColour; }
    [[nodiscard]] Attribute foregroundAttribute() const { return m_foreground; }
    [[nodiscard]] Attribute drawingAttribute() const { return m_drawing; }
    [[nodiscard]] const LastPoint& lastPoint() const { return m_lastPoint; }
    [[nodiscard]] const TextCursor& textCursor() const { return m_cursor; }
    [[nodiscard]] const PathState& pathState() const { return m_pathState; }
    [[nodiscard]] const DirtyRect& dirty() const { return m_dirty; }
    // Hands the changed rectangle to the display and starts a new one.
    DirtyRect takeDirty();
    // Puts a rectangle taken back into the next take's: a second display fed by the same screen
    // sees the changes the first one took.
    void keepDirty(const DirtyRect& rect) {
        if (!rect.empty()) {
            m_dirty.include(rect.left, rect.top, rect.right, rect.bottom);
        }
    }

private:
    friend class PathTracer;

    static std::size_t index(int x, int y) {
        return static_cast<std::size_t>(y) * kScreenWidthPx + static_cast<std::size_t>(x);
    }
    Attribute* mutableRow(int y) { return &m_raster[index(0, y)]; }
    void requireGraphicsMode() const;
    void setPalette(int attribute, PaletteColour colour);
    void markDirty(int x0, int y0, int x1, int y1) {
        m_dirty.include(x0, y0, x1, y1);
        m_changedSinceNotice = true;
    }
    void bumpPaletteVersion();
    void putLastPoint(Coord x, Coord y);
    // Clips and draws in the drawing attribute without telling the display.
    void rasteriseSegment(int x1, int y1, int x2, int y2);
    void finishOperation();

    void drawGlyph(std::uint8_t code);
    void lineEnd();
    void scrollWindow();
    void textControl(std::uint8_t code);

    ScreenDisplay* m_display;
    std::vector<Attribute> m_raster;
    Palette m_palette = kDefaultPalette;
    std::uint32_t m_paletteVersion = 1;
    PaletteColour m_borderColour = 0;
    Attribute m_foreground = 15;
    Attribute m_drawing = 15;
    LastPoint m_lastPoint;
    TextCursor m_cursor;
    PathState m_pathState;
    ClipRect m_clip;
    DirtyRect m_dirty;
    bool m_changedSinceNotice = false;
    bool m_graphicsMode = false;
};

// The attribute for a colour value: its low byte, and 15 for anything above 15.
constexpr Attribute clampAttribute(int colour) {
    const auto low = static_cast<unsigned>(colour) & 0xFFU;
    return static_cast<Attribute>(low > 15U ? 15U : low);
}

// The one-character string of a code 0..255; any other code raises "Illegal function call".
std::string charString(int code);

}  // namespace glimmer
