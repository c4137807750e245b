#pragma once
// What every fuzz target offers: the libFuzzer entry point, which the replay main calls as well, and
// a display that only counts, for a screen already in mode 9.

#include <cstddef>
#include <cstdint>

#include "screen/Screen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace glimmer::fuzz {

class CountingDisplay final : public ScreenDisplay {
public:
    bool canShowMode9() override { return true; }
    void screenChanged() override { ++changeNotices; }

    int changeNotices = 0;
};

struct GraphicsScreen {
    CountingDisplay display;
    Screen screen{display};
    GraphicsScreen() { screen.setScreenMode(kGraphicsMode); }
};

}  // namespace glimmer::fuzz
