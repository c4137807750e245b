/*
 * Drives the displays, the pause observers and the end watch through each wait of a run. A pause
 * presents, tells the observers, then repeats waitOnce until the deadline passes or the viewer is
 * gone; waitAtMost makes do with a single waitOnce. The attached screen is optional here: without
 * one, displays still present and wait, but observers are told nothing.
 */
#include "Pacer.h"

#include <exception>
#include <utility>

namespace glimmer {

Pacer::Pacer(Display& shows, EndWatch* endWatch, SteadyNow now)
    : m_shows(shows), m_endWatch(endWatch), m_now(std::move(now)) {}

void Pacer::attach(Screen& screen) {
    m_screen = &screen;
    m_shows.attach(screen);
    for (Display* display : m_alsoShowing) {
        display->attach(screen);
    }
}

void Pacer::handBack() {
    std::exception_ptr failed;
    const auto giveBack = [&failed](Display& display) {
        try {
            display.handBack();
        } catch (...) {
            failed = failed ? failed : std::current_exception();
        }
    };
    giveBack(m_shows);
    for (Display* display : m_alsoShowing) {
        giveBack(*display);
    }
    if (failed) {
        std::rethrow_exception(failed);
    }
}

// Each display takes the screen's changed rectangle when it presents: every other one is given
// it back first.
void Pacer::present() {
    // Read before the first display presents, because presenting takes the rectangle and the later
    // displays would find nothing changed.
    const DirtyRect changed = m_screen != nullptr ? m_screen->dirty() : DirtyRect{};
    m_shows.present();
    for (Display* display : m_alsoShowing) {
        if (m_screen != nullptr) {
            m_screen->keepDirty(changed);
        }
        display->present();
    }
}

void Pacer::pause(std::chrono::milliseconds length) {
    present();
    if (m_screen != nullptr) {
        for (PauseObserver* observer : m_observers) {
            observer->stood(*m_screen, length);
        }
    }
    // The deadline is set after presenting and observing, so time spent there does not shorten the
    // wait.
    const Deadline deadline = m_now() + length;
    // At least one wait even for a pause of 0: a page gives the browser its turn there.
    while (waitOnce(deadline) == Viewer::Here && m_now() < deadline) {
    }
}

void Pacer::waitAtMost(std::chrono::milliseconds most) {
    [[maybe_unused]] const Viewer viewer = waitOnce(m_now() + most);
}

Viewer Pacer::waitOnce(Deadline deadline) {
    checkEnd();
    const Viewer viewer = m_shows.waitUntil(deadline);
    // The moment just read serves as the other displays' deadline, so it has already come when
    // they get it.
    const Deadline now = m_now();
    for (Display* display : m_alsoShowing) {
        display->waitUntil(now);
    }
    checkEnd();
    present();
    return viewer;
}

void Pacer::checkEnd() {
    if (m_endWatch != nullptr) {
        m_endWatch->checkEnd();
    }
}

}  // namespace glimmer
