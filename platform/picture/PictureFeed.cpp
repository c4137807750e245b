/*
 * Chooses at each present between the whole raster and bands of changed rows, and brings the seen
 * copy up to date before returning.
 */
#include "platform/picture/PictureFeed.h"

namespace glimmer {

PictureUpdate PictureFeed::take(Screen& screen, ChangedSpans* spans) {
    const DirtyRect area = screen.takeDirty();
    PictureUpdate update;
    if (screen.paletteVersion() != m_paletteSeen) {
        m_paletteSeen = screen.paletteVersion();
        update.paletteMoved = true;
        m_wholeWanted = true;
    }
    if (m_wholeWanted) {
        m_wholeWanted = false;
        m_seen.seeWhole(screen);
        update.whole = true;
        update.bands.push_back(DirtyRect{0, 0, kScreenWidthPx - 1, kScreenHeightPx - 1});
        return update;
    }
    // `changed` refers to a list that see() empties, and the seen rows hold the old picture only
    // until then, so both the listener and bands() have to come before it.
    const std::vector<DirtyRect>& changed = m_seen.compare(screen, area);
    if (spans != nullptr) {
        for (const DirtyRect& span : changed) {
            spans->changed(span, m_seen.seenRow(span.top), screen.row(span.top));
        }
    }
    update.bands = SeenRaster::bands(changed, kBandGapRows);
    m_seen.see(screen);
    return update;
}

void PictureFeed::forget() {
    m_paletteSeen = 0;
    m_wholeWanted = true;
}

}  // namespace glimmer
