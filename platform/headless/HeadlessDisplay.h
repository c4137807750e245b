#pragma once
// Displays that show nothing on a screen of glass.
//
// HeadlessDisplay shows mode 9 into memory: the Screen's own raster is the picture, so the display
// keeps no copy of it. A finished operation only sets a flag; present() pulls the Screen's dirty
// rectangle and folds it into the rectangle shown so far, and notes the palette version it saw, so
// a test or a recorder can tell which changes reached the display. pause() presents and then waits
// the real length.
//
// NoDisplay stands for a machine without any display: it cannot show mode 9, so entering the mode
// raises "Illegal function call".

#include <chrono>
#include <cstdint>
#include <functional>

#include "screen/Screen.h"
#include "services/Platform.h"

namespace glimmer {

// Blocks the calling thread for a length of time; the default is the real clock.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

void sleepRealTime(std::chrono::milliseconds length);

class HeadlessDisplay final : public Display {
public:
    explicit HeadlessDisplay(Sleeper sleeper = sleepRealTime);

    bool canShowMode9() override { return true; }
    void screenChanged() override { m_changePending = true; }
    // Until a screen is attached, present() only counts.
    void present() override;
    // Presents, then sleeps; a length of 0 or less returns at once.
    void pause(std::chrono::milliseconds length) override;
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
    bool canShowMode9() override { return false; }
    void screenChanged() override {}
    void present() override {}
    void pause(std::chrono::milliseconds length) override { sleepRealTime(length); }
    void handBack() override {}
};

}  // namespace glimmer
