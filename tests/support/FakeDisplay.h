#pragma once
// A display double for the screen: it can be told to lack mode 9 and counts the change notices;
// and the run-time error an operation raises.

#include "screen/RuntimeError.h"
#include "screen/Screen.h"

namespace glimmer::test {

class FakeDisplay final : public ScreenDisplay {
public:
    explicit FakeDisplay(bool hasMode9 = true) : m_hasMode9(hasMode9) {}

    bool canShowMode9() override { return m_hasMode9; }
    void screenChanged() override { ++changeNotices; }
    void bell() override { ++bells; }

    int changeNotices = 0;
    int bells = 0;

private:
    bool m_hasMode9;
};

// A screen already in mode 9, as every drawing test starts.
struct GraphicsScreen {
    FakeDisplay display;
    Screen screen{display};
    GraphicsScreen() { screen.setScreenMode(9); }
};

// The number of the run-time error an operation raised, 0 when it raised none.
int raisedNumber(auto&& operation) {
    try {
        operation();
    } catch (const RuntimeError& error) {
        return error.number();
    }
    return 0;
}

}  // namespace glimmer::test
