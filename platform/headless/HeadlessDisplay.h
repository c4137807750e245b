#pragma once
// Displays that show nothing on a screen of glass.
//
// HeadlessDisplay shows mode 9 into memory: the Screen's own raster is the picture, so the display
// keeps no copy of it. A finished operation only sets a flag; present() pulls the Screen's dirty
// rectangle and folds it into the rectangle shown so far, and notes the palette version it saw, so
// a test can tell which changes reached the display. Having no events of their own, both displays
// wait through a Sleeper: the real clock, or the program's signals, which cut a wait short.
//
// NoDisplay stands for a machine without any display: it cannot show mode 9, so entering the mode
// raises "Illegal function call".

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

#include "screen/Screen.h"
#include "services/Platform.h"

namespace glimmer {

// Blocks the calling thread until a deadline, or less when something wakes it; the default is
// the real clock alone.
using Sleeper = std::function<void(Deadline)>;

void sleepRealTime(Deadline deadline);

class HeadlessDisplay final : public Display {
public:
    explicit HeadlessDisplay(Sleeper sleeper = sleepRealTime);

    bool canShowMode9() override { return true; }
    void screenChanged() override { m_changePending = true; }
    // Until a screen is attached, present() only counts.
    void present() override;
    Viewer waitUntil(Deadline deadline) override;
    void handBack() override {}

    [[nodiscard]] int presents() const { return m_presents; }
    // A change was noted and has not been presented yet.
    [[nodiscard]] bool changePending() const { return m_changePending; }
    // Union of every rectangle presented since the last takeShown().
    [[nodiscard]] const DirtyRect& shown() const { return m_shown; }
    DirtyRect takeShown();
    // The palette version at the last present; 0 before any.
    [[nodiscard]] std::uint32_t paletteVersionShown() const { return m_paletteVersion; }

private:
    Sleeper m_sleeper;
    DirtyRect m_shown;
    std::uint32_t m_paletteVersion = 0;
    int m_presents = 0;
    bool m_changePending = false;
};

class NoDisplay final : public Display {
public:
    explicit NoDisplay(Sleeper sleeper = sleepRealTime) : m_sleeper(std::move(sleeper)) {}

    bool canShowMode9() override { return false; }
    void screenChanged() override {}
    void present() override {}
    Viewer waitUntil(Deadline deadline) override {
        m_sleeper(deadline);
        return Viewer::Here;
    }
    void handBack() override {}

private:
    Sleeper m_sleeper;
};

}  // namespace glimmer
