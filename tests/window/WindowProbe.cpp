// A known picture in a real window, for the tests under a real X server: it writes the raster as
// an indexed PNG, shows it, and prints every key the window gives as hex bytes, one key a line.
// A space ends it with 0, as does closing the window ("closed").
//
//   window_probe PICTURE.png

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/headless/IndexedPng.h"
#include "platform/window/WindowDisplay.h"

namespace {

using glimmer::Coord;
using glimmer::Screen;

constexpr int kUsageExitCode = 2;
constexpr int kNoWindowExitCode = 3;

Coord px(int value) {
    return static_cast<Coord>(value);
}

// Bars of all sixteen attributes, single-pixel stripes across and down (every raster row and
// column must show its own colour after scaling), a line and some text.
void drawPicture(Screen& screen) {
    screen.setScreenMode(9);
    screen.setColours(14, 1);
    for (int attribute = 0; attribute < glimmer::kAttributeCount; ++attribute) {
        screen.fillBox(px(attribute * 40), px(0), px(attribute * 40 + 39), px(199), attribute);
    }
    for (int y = 200; y < 240; ++y) {
        screen.fillBox(px(0), px(y), px(319), px(y), y % 2 == 0 ? 15 : 4);
    }
    for (int x = 320; x < 640; ++x) {
        screen.fillBox(px(x), px(200), px(x), px(239), x % 2 == 0 ? 12 : 0);
    }
    screen.plotPoint(px(0), px(349), 13);
    screen.drawSegment(px(0), px(349), px(639), px(240));
    screen.moveCursor(20, 5);
    screen.printText("glimmer window probe");
}

std::string hexBytes(const std::string& key) {
    std::string line;
    for (const char byte : key) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(byte));
        line += line.empty() ? "" : " ";
        line += digits;
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: window_probe PICTURE.png\n";
        return kUsageExitCode;
    }
    std::string whyNot;
    auto display = glimmer::openWindowDisplay(whyNot);
    if (!display) {
        std::cerr << "window_probe: no window: " << whyNot << '\n';
        return kNoWindowExitCode;
    }
    Screen screen(*display);
    display->attach(screen);
    drawPicture(screen);
    glimmer::writeIndexedPng(screen, argv[1]);
    std::cout << "path " << display->renderPathName() << std::endl;
    while (auto key = display->waitKey()) {
        std::cout << hexBytes(*key) << std::endl;
        if (*key == " ") {
            break;
        }
    }
    if (display->pollKey().inputEnded()) {
        std::cout << "closed" << std::endl;
    }
    display->handBack();
    return 0;
}
