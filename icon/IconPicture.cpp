#include "IconPicture.h"

#include "scene/StaticScene.h"

namespace glimmer {

namespace {

// A screen that shows nothing: the icon is only read back from the raster.
class UnshownDisplay final : public ScreenDisplay {
public:
    bool canShowMode9() override { return true; }
    void screenChanged() override {}
    void bell() override {}
};

// The colours the running program sets before it draws the scene: attribute 0 shows green.
constexpr int kForeground = 10;
constexpr int kBackground = 2;

struct DrawnScene {
    UnshownDisplay display;
    Screen screen{display};
    DrawnScene() {
        screen.setScreenMode(kGraphicsMode);
        screen.clearScreen();
        screen.setColours(kForeground, kBackground);
        drawStaticScene(screen);
    }
};

int sampleAt(int index, int sidePx, int extentPx) {
    // The centre of icon pixel `index` lies at (index + 1/2) * extent / side screen pixels.
    return ((2 * index + 1) * extentPx) / (2 * sidePx);
}

}  // namespace

IconPicture iconCutPicture() {
    const DrawnScene scene;
    IconPicture cut;
    cut.widthPx = kIconCut.widthPx;
    cut.heightPx = kIconCut.heightPx;
    cut.palette = scene.screen.palette();
    cut.attributes.reserve(static_cast<std::size_t>(kIconCut.widthPx) * kIconCut.heightPx);
    for (int y = 0; y < kIconCut.heightPx; ++y) {
        for (int x = 0; x < kIconCut.widthPx; ++x) {
            cut.attributes.push_back(scene.screen.pixel(kIconCut.left + x, kIconCut.top + y));
        }
    }
    return cut;
}

IconPicture iconPicture(int sidePx) {
    const DrawnScene scene;
    const int side = sidePx < 1 ? 1 : sidePx;
    IconPicture icon;
    icon.widthPx = side;
    icon.heightPx = side;
    icon.palette = scene.screen.palette();
    icon.attributes.reserve(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
    for (int row = 0; row < side; ++row) {
        const int y = kIconCut.top + sampleAt(row, side, kIconCut.heightPx);
        for (int column = 0; column < side; ++column) {
            const int x = kIconCut.left + sampleAt(column, side, kIconCut.widthPx);
            icon.attributes.push_back(scene.screen.pixel(x, y));
        }
    }
    return icon;
}

}  // namespace glimmer
