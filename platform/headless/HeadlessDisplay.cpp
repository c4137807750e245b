/*
 * Counts presents and gathers the screen's dirty rectangles into one union, which takeShown hands
 * over and empties.
 */
#include "HeadlessDisplay.h"

#include <thread>
#include <utility>

namespace glimmer {

void sleepRealTime(Deadline deadline) {
    std::this_thread::sleep_until(deadline);
}

HeadlessDisplay::HeadlessDisplay(Sleeper sleeper) : m_sleeper(std::move(sleeper)) {}

void HeadlessDisplay::present() {
    ++m_presents;
    m_changePending = false;
    Screen* screen = attachedScreen();
    if (screen == nullptr) {
        return;
    }
    const DirtyRect changed = screen->takeDirty();
    // With nothing dirty the union stays as it was, yet the palette version below is still noted,
    // so a change of colours alone is seen.
    if (!changed.empty()) {
        m_shown.include(changed.left, changed.top, changed.right, changed.bottom);
    }
    m_paletteVersion = screen->paletteVersion();
}

Viewer HeadlessDisplay::waitUntil(Deadline deadline) {
    m_sleeper(deadline);
    return Viewer::Here;
}

DirtyRect HeadlessDisplay::takeShown() {
    const DirtyRect taken = m_shown;
    m_shown = DirtyRect{};
    return taken;
}

}  // namespace glimmer
