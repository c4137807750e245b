/*
 * Switches the screen into its graphics mode, clears it, sets colours and keeps the change records
 * that the drawing operations share. Pixel changes go through markDirty and palette changes
 * through bumpPaletteVersion; both set one flag, which finishOperation turns into a single notice
 * to the display. An operation therefore has to call finishOperation last, after its state is
 * complete. Arguments are checked before anything is written, so a refused call leaves the screen
 * as it was.
 */
#include "Screen.h"

#include <algorithm>

#include "RuntimeError.h"

namespace glimmer {

namespace {
constexpr int kByteLimit = 255;
constexpr int kMaxForeground = 15;
constexpr int kMaxBackground = 63;
// Passes the byte check although it is above kMaxBackground, and leaves palette entry 0 alone.
constexpr int kKeepPalette = 255;

void requireByte(int value) {
    if (value < 0 || value > kByteLimit) {
        raiseError(ErrorNumber::IllegalFunctionCall);
    }
}
}  // namespace

void DirtyRect::include(int x0, int y0, int x1, int y1) {
    // An empty rectangle starts with its edges crossed over, so the first include yields exactly
    // the given one.
    left = std::min(left, x0);
    top = std::min(top, y0);
    right = std::max(right, x1);
    bottom = std::max(bottom, y1);
}

Screen::Screen(ScreenDisplay& display)
    : m_display(&display),
      m_raster(static_cast<std::size_t>(kScreenWidthPx) * kScreenHeightPx, Attribute{0}) {}

void Screen::setScreenMode(int mode) {
    requireByte(mode);
    if (mode != kGraphicsMode) {
        raiseError(ErrorNumber::IllegalFunctionCall);
    }
    // Selecting the mode again keeps the picture and all state.
    if (m_graphicsMode) {
        return;
    }
    if (!m_display->canShowMode9()) {
        raiseError(ErrorNumber::IllegalFunctionCall);
    }
    m_graphicsMode = true;
    std::fill(m_raster.begin(), m_raster.end(), Attribute{0});
    markDirty(0, 0, kScreenWidthPx - 1, kScreenHeightPx - 1);
    m_foreground = 15;
    m_drawing = 15;
    m_cursor = TextCursor{};
    m_clip = ClipRect{};
    resetPathState();
    // Needs the clip rectangle reset above: the full screen gives 320, 175.
    putLastPoint(static_cast<Coord>(m_clip.left + (m_clip.right - m_clip.left + 1) / 2),
                 static_cast<Coord>(m_clip.top + (m_clip.bottom - m_clip.top + 1) / 2));
    m_palette = kDefaultPalette;
    m_borderColour = 0;
    bumpPaletteVersion();
    finishOperation();
}

void Screen::clearScreen() {
    std::fill(m_raster.begin(), m_raster.end(), Attribute{0});
    markDirty(0, 0, kScreenWidthPx - 1, kScreenHeightPx - 1);
    m_cursor = TextCursor{};
    resetPathState();
    putLastPoint(static_cast<Coord>(m_clip.left + (m_clip.right - m_clip.left + 1) / 2),
                 static_cast<Coord>(m_clip.top + (m_clip.bottom - m_clip.top + 1) / 2));
    m_drawing = m_foreground;
    finishOperation();
}

void Screen::setColours(std::optional<int> foreground, std::optional<int> background) {
    if (foreground) {
        requireByte(*foreground);
        if (*foreground > kMaxForeground) {
            raiseError(ErrorNumber::IllegalFunctionCall);
        }
    }
    if (background) {
        requireByte(*background);
        if (*background > kMaxBackground && *background != kKeepPalette) {
            raiseError(ErrorNumber::IllegalFunctionCall);
        }
        if (*background != kKeepPalette) {
            // Runs only after both arguments have passed. The new foreground does not touch
            // m_drawing, which clearScreen copies from it.
            setPalette(0, static_cast<PaletteColour>(*background));
        }
    }
    if (foreground) {
        m_foreground = static_cast<Attribute>(*foreground);
    }
    finishOperation();
}

void Screen::resetPathState() {
    m_pathState = PathState{};
}

DirtyRect Screen::takeDirty() {
    const DirtyRect taken = m_dirty;
    m_dirty = DirtyRect{};
    return taken;
}

void Screen::requireGraphicsMode() const {
    if (!m_graphicsMode) {
        raiseError(ErrorNumber::IllegalFunctionCall);
    }
}

void Screen::setPalette(int attribute, PaletteColour colour) {
    auto& entry = m_palette[static_cast<std::size_t>(attribute)];
    if (entry == colour) {
        return;
    }
    entry = colour;
    bumpPaletteVersion();
}

void Screen::bumpPaletteVersion() {
    ++m_paletteVersion;
    if (m_paletteVersion == 0) {
        m_paletteVersion = 1;
    }
    m_changedSinceNotice = true;
}

void Screen::putLastPoint(Coord x, Coord y) {
    // 128 of 256 puts the pen in the middle of the pixel.
    m_lastPoint = LastPoint{x, y, 128, 128};
}

void Screen::finishOperation() {
    if (m_changedSinceNotice) {
        // Cleared before the call, so a change made during the notice is still recorded.
        m_changedSinceNotice = false;
        m_display->screenChanged();
    }
}

std::string charString(int code) {
    requireByte(code);
    return std::string(1, static_cast<char>(static_cast<unsigned char>(code)));
}

}  // namespace glimmer
