#include "platform/picture/PictureFeed.h"

namespace glimmer {

PictureUpdate PictureFeed::take(Screen& screen) {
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
    update.bands = SeenRaster::bands(m_seen.compare(screen, area), kBandGapRows);
    m_seen.see(screen);
    return update;
}

void PictureFeed::forget() {
    m_paletteSeen = 0;
    m_wholeWanted = true;
}

}  // namespace glimmer
