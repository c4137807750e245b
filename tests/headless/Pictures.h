#pragma once
// A screen shown by a HeadlessDisplay, and the pictures the headless tests draw on it.

#include <utility>

#include "platform/headless/HeadlessDisplay.h"
#include "screen/Screen.h"

namespace glimmer::test {

struct HeadlessScreen {
    HeadlessDisplay display;
    Screen screen{display};

    explicit HeadlessScreen(Sleeper sleeper = sleepRealTime) : display(std::move(sleeper)) {
        display.attach(screen);
    }
};

inline Coord px(int value) {
    return static_cast<Coord>(value);
}

// Sixteen boxes of different heights, one in each attribute, on the program's green background.
inline void drawAttributeBoxes(Screen& screen) {
    screen.setScreenMode(9);
    screen.clearScreen();
    screen.setColours(10, 2);
    for (int attribute = 0; attribute < kAttributeCount; ++attribute) {
        screen.fillBox(px(40 * attribute + 2), px(10 + 10 * attribute), px(40 * attribute + 37),
                       px(300 - 5 * attribute), attribute);
    }
}

}  // namespace glimmer::test
