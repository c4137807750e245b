/*
 * Turns screen changes into terminal output in two steps: noteChanges gathers the changed cells,
 * paint writes them out and leaves none waiting. m_wholeDue overrides the cells: while it is set,
 * changes are not recorded one by one, because the next paint sends everything. The layout is
 * empty until resize has run, so that call comes before the first paint.
 */
#include "platform/terminal/TerminalPicture.h"

namespace glimmer {

namespace {

constexpr std::string_view kResetColours = "\x1b[0m";

}  // namespace

void TerminalPicture::resize(const TerminalSize& size) {
    m_layout = m_painter->layoutFor(size);
    m_sampler = PictureSampler(m_layout);
    m_changes.reset(m_layout, m_sampler);
    m_wholeDue = true;
}

void TerminalPicture::noteChanges(Screen& screen) {
    // With a whole picture due, what changed meanwhile goes with it.
    if (m_feed.take(screen, m_wholeDue ? nullptr : &m_changes).whole) {
        m_wholeDue = true;
    }
}

void TerminalPicture::paint(std::string& out, const Screen& screen, std::string_view clearing) {
    const PictureFrame frame{screen, m_layout, m_sampler, paletteRgb(screen.palette())};
    if (m_wholeDue) {
        out += kResetColours;
        out += clearing;
        m_painter->paintWhole(out, frame);
        // Cells noted before the whole picture became due are covered by it.
        m_changes.clear();
        m_wholeDue = false;
    } else {
        if (m_pen == Pen::SetEachRefresh) {
            // The reset and forgetPen belong together: a painter that still relied on its last
            // colour would leave out one the reset has just undone.
            out += kResetColours;
            m_painter->forgetPen();
        }
        m_painter->paintCells(out, frame, m_changes.takeRects(m_painter->cellGap()));
    }
}

void TerminalPicture::paintWholeBy(PicturePainter& painter, std::string& out, const Screen& screen,
                                   std::string_view clearing) const {
    const PictureFrame frame{screen, m_layout, m_sampler, paletteRgb(screen.palette())};
    out += kResetColours;
    out += clearing;
    painter.paintWhole(out, frame);
}

}  // namespace glimmer
