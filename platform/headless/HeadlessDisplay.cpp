#include "HeadlessDisplay.h"

#include <thread>
#include <utility>

namespace glimmer {

void sleepRealTime(std::chrono::milliseconds length) {
    if (length > std::chrono::milliseconds::zero()) {
        std::this_thread::sleep_for(length);
    }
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
    if (!changed.empty()) {
        m_shown.include(changed.left, changed.top, changed.right, changed.bottom);
    }
    m_paletteVersion = screen->paletteVersion();
}

void HeadlessDisplay::pause(std::chrono::milliseconds length) {
    present();
    if (length > std::chrono::milliseconds::zero()) {
        m_sleeper(length);
    }
}

DirtyRect HeadlessDisplay::takeShown() {
    const DirtyRect taken = m_shown;
    m_shown = DirtyRect{};
    return taken;
}

}  // namespace glimmer
