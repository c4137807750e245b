// The window display on SDL's dummy video driver: the window surface exists in memory, so the
// tests read back what the window shows; keys and window events are pushed as SDL events.

#include <gtest/gtest.h>

#include "support/KeyPollPrinter.h"

#include <stdlib.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "WindowGlass.h"
#include "platform/window/WindowDisplay.h"
#include "platform/window/WindowPictureLayout.h"
#include "scene/Pacer.h"
#include "screen/Font.h"
#include "screen/Screen.h"
#include "support/CaseName.h"

namespace glimmer {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// A pause of the window alone, paced as a run paces it.
void pauseFor(WindowDisplay& display, std::chrono::milliseconds length) {
    Pacer pacer(display);
    pacer.pause(length);
}

Coord px(int value) {
    return static_cast<Coord>(value);
}

std::unique_ptr<WindowDisplay> openDummyWindow(RenderPath path) {
    // The setting outlasts the test that made it. Tests that need another driver therefore set the
    // variable themselves.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string whyNot;
    auto display = openWindowDisplay(whyNot, WindowOptions{DummyDriver::AllowForTests, path});
    EXPECT_NE(display, nullptr) << whyNot;
    return display;
}

struct ShownScreen {
    // Declared before the screen, which is built on it. Members are destroyed in reverse order, so
    // the screen goes first.
    std::unique_ptr<WindowDisplay> display;
    Screen screen;

    explicit ShownScreen(RenderPath path = RenderPath::Surface)
        : display(openDummyWindow(path)), screen(*display) {
        display->attach(screen);
        screen.setScreenMode(9);
        // A first poll lets the display deal with events that opening the window left waiting,
        // before a test pushes its own.
        display->pollKey();
    }
};

using test::setWindowPixel;
using test::Shown;
using test::shownAt;
using test::windowPixel;
using test::windowShowsRaster;

// Single-pixel stripes in every attribute, across and down, so that a row or column shown from
// the wrong raster line is seen.
void drawStripes(Screen& screen) {
    // The left half changes attribute from line to line, so a line shown twice or skipped gives a
    // wrong colour.
    for (int y = 0; y < kScreenHeightPx; ++y) {
        screen.fillBox(px(0), px(y), px(319), px(y), y % kAttributeCount);
    }
    // The right half does the same from column to column. Steps of 7 share no factor with 16, so
    // neighbours always differ: columns 320, 321 and 322 get attributes 0, 7 and 14.
    for (int x = 320; x < kScreenWidthPx; ++x) {
        screen.fillBox(px(x), px(0), px(x), px(349), (x * 7) % kAttributeCount);
    }
}

// Large boxes: what any nearest-neighbour scaler shows alike, whatever its rounding.
void drawBoxes(Screen& screen) {
    // Sixteen columns of 40 pixels fill the width of 640. The lower half runs through the
    // attributes backwards, so column 0 shows 0 above 15.
    for (int attribute = 0; attribute < kAttributeCount; ++attribute) {
        screen.fillBox(px(40 * attribute), px(0), px(40 * attribute + 39), px(174), attribute);
        screen.fillBox(px(40 * attribute), px(175), px(40 * attribute + 39), px(349), 15 - attribute);
    }
}

void push(const SDL_Event& event) {
    // SDL_PushEvent takes a pointer to a non-const event, hence the copy. It returns 1 when the
    // event was queued, 0 when a filter dropped it and a negative number on failure.
    SDL_Event copy = event;
    ASSERT_EQ(SDL_PushEvent(&copy), 1) << SDL_GetError();
}

void pushKeyDown(SDL_Keycode sym, Uint16 mod) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = sym;
    event.key.keysym.mod = mod;
    push(event);
}

void pushText(const char* text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    // The event starts zeroed and the copy leaves out the last byte, so the text stays terminated
    // even when it is cut.
    std::strncpy(event.text.text, text, sizeof event.text.text - 1);
    push(event);
}

// A character key: SDL sends the key, then its text.
void pushTyped(SDL_Keycode sym, Uint16 mod, const char* text) {
    pushKeyDown(sym, mod);
    pushText(text);
}

void pushQuit() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    push(event);
}

class PresentPaths : public testing::TestWithParam<RenderPath> {};

TEST_P(PresentPaths, WindowShowsTheRasterThroughThePalette) {
    ShownScreen s(GetParam());
    drawBoxes(s.screen);
    // Set after the boxes are drawn, so the window has to follow a change of colours as well as
    // the raster.
    s.screen.setColours(15, 9);
    s.display->present();
    // Samples every eighth pixel starting at 4, which keeps away from the edges of the boxes.
    // Around the edge at 40 it reads columns 36 and 44, where the rounding of a scaler makes no
    // difference.
    EXPECT_TRUE(windowShowsRaster(*s.display, s.screen, 8));
}

INSTANTIATE_TEST_SUITE_P(WindowDisplay, PresentPaths,
                         testing::Values(RenderPath::Surface, RenderPath::Renderer),
                         [](const testing::TestParamInfo<RenderPath>& path) {
                             return path.param == RenderPath::Surface ? "Surface"s : "Renderer"s;
                         });

TEST(WindowDisplay, CheapestPathWithoutGraphicsProcessorIsTheWindowSurface) {
    ShownScreen s(RenderPath::Cheapest);
    EXPECT_EQ(s.display->renderPathName(), "surface");
}

TEST(WindowDisplay, EveryRasterLineShowsInItsOwnWindowLines) {
    ShownScreen s;
    drawStripes(s.screen);
    s.display->present();
    EXPECT_TRUE(windowShowsRaster(*s.display, s.screen));
}

TEST(WindowDisplay, PresentConvertsOnlyTheChangedRectangle) {
    ShownScreen s;
    drawStripes(s.screen);
    s.display->present();
    const Rgb marker{1, 2, 3};
    const Shown outside = shownAt(*s.display, 100, 100);
    // Written straight into the window surface, unknown to the display. It lies outside the box
    // drawn next, so it survives only if present leaves the rest of the window alone.
    setWindowPixel(s.display->window(), outside.x, outside.y, marker);

    s.screen.fillBox(px(200), px(10), px(210), px(20), 13);
    s.display->present();

    EXPECT_EQ(windowPixel(s.display->window(), outside.x, outside.y), marker);
    const Shown inside = shownAt(*s.display, 205, 15);
    EXPECT_EQ(windowPixel(s.display->window(), inside.x, inside.y), displayRgb(s.screen.palette()[13]));
}

TEST(WindowDisplay, PauseWaitsItsLength) {
    ShownScreen s;
    const auto start = std::chrono::steady_clock::now();
    pauseFor(*s.display, 30ms);
    // Only the lower bound is checked, so a busy machine that oversleeps does not fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

struct WindowSizeCase {
    const char* name;
    WindowSize size;
};

class Resized : public testing::TestWithParam<WindowSizeCase> {};

TEST_P(Resized, PictureIsLaidOutAnewWithBordersBesideIt) {
    ShownScreen s;
    drawStripes(s.screen);
    s.display->present();
    SDL_SetWindowSize(s.display->window(), GetParam().size.widthPx, GetParam().size.heightPx);
    // The poll handles the size event, lays the picture out and shows it. No present follows, so
    // the checks below see what the poll alone has done.
    s.display->pollKey();

    EXPECT_EQ(s.display->pictureRect(), letterbox(GetParam().size));
    EXPECT_TRUE(windowShowsRaster(*s.display, s.screen));
    const Rgb border = displayRgb(s.screen.borderColour());
    EXPECT_EQ(windowPixel(s.display->window(), 0, 0), border);
    // Two opposite corners are enough for either layout: they lie in the border whether it runs
    // beside the picture or above and below it.
    EXPECT_EQ(windowPixel(s.display->window(), GetParam().size.widthPx - 1, GetParam().size.heightPx - 1),
              border);
}

INSTANTIATE_TEST_SUITE_P(WindowDisplay, Resized,
                         testing::Values(WindowSizeCase{"Wide", {1000, 600}},
                                         WindowSizeCase{"Tall", {700, 900}},
                                         WindowSizeCase{"Large", {1920, 1080}}),
                         test::CaseName{});

TEST(WindowDisplay, ReportIsDrawnOverThePictureWithTheScreensGlyphs) {
    ShownScreen s;
    // Gives the picture a background other than black, so that the report's black cells can be
    // told from untouched picture.
    s.screen.setColours(std::nullopt, 2);
    s.display->present();
    // A copy to compare with afterwards: the report goes over the window and must leave the raster
    // as it was.
    const auto rasterBefore = s.screen.raster();

    // The line break comes first, so the text starts in the second row of cells. The loop below
    // therefore reads one cell height further down.
    s.display->showReport("\r\nIllegal function call");

    EXPECT_EQ(s.screen.raster(), rasterBefore);
    const Glyph& letter = glyph('I');
    const Rgb white = displayRgb(63);
    const Rgb black = displayRgb(0);
    for (int row = 0; row < kCellHeightPx; ++row) {
        for (int column = 0; column < kCellWidthPx; ++column) {
            // The highest bit of a glyph row is its leftmost pixel: column 0 tests 0x80, column 3
            // tests 0x10.
            const bool ink = (letter[static_cast<std::size_t>(row)] & (0x80 >> column)) != 0;
            const Shown at = shownAt(*s.display, column, kCellHeightPx + row);
            // An assertion, so that a misplaced glyph is reported once and not for each pixel of
            // the cell.
            ASSERT_EQ(windowPixel(s.display->window(), at.x, at.y), ink ? white : black)
                << "cell pixel " << column << ", " << row;
        }
    }
    // Lies in the first row of cells, which the line break skipped, so the picture's background
    // must still show there.
    const Shown aboveReport = shownAt(*s.display, 3, 3);
    EXPECT_EQ(windowPixel(s.display->window(), aboveReport.x, aboveReport.y), displayRgb(2));
}

TEST(WindowDisplay, KeysComeOneAPollInTheOrderTyped) {
    ShownScreen s;
    pushTyped(SDLK_a, KMOD_NONE, "a");
    // F1 and Ctrl+C are pushed without a text event, so they must be decided on the key press
    // alone. The letter and the space come with their text and must still give one key each.
    pushKeyDown(SDLK_F1, KMOD_NONE);
    pushKeyDown(SDLK_c, KMOD_LCTRL);
    pushTyped(SDLK_SPACE, KMOD_NONE, " ");

    EXPECT_EQ(s.display->pollKey(), KeyPoll::typed("a"));
    EXPECT_EQ(s.display->pollKey(), KeyPoll::typed("\0\x3B"s));
    EXPECT_EQ(s.display->pollKey(), KeyPoll::typed("\x03"));
    EXPECT_EQ(s.display->pollKey(), KeyPoll::typed(" "));
    // The fifth poll finds nothing, which shows that no press was counted a second time through
    // its text.
    EXPECT_EQ(s.display->pollKey(), KeyPoll::nothing());
}

TEST(WindowDisplay, KeyDecidedOnKeyDownSwallowsItsText) {
    ShownScreen s;
    pushTyped(SDLK_a, KMOD_LALT, "a");
    // Ctrl+1 gives no key at all, yet its text must be swallowed too. Otherwise a "1" would come
    // between Alt+A and the "b".
    pushTyped(SDLK_1, KMOD_LCTRL, "1");
    pushTyped(SDLK_b, KMOD_NONE, "b");

    EXPECT_EQ(s.display->pollKey(), KeyPoll::typed("\0\x1E"s));
    EXPECT_EQ(s.display->pollKey(), KeyPoll::typed("b"));
    EXPECT_EQ(s.display->pollKey(), KeyPoll::nothing());
}

TEST(WindowDisplay, AltEnterTogglesFullScreenAndPauseIsDropped) {
    ShownScreen s;
    pushKeyDown(SDLK_RETURN, KMOD_LALT);
    pushKeyDown(SDLK_PAUSE, KMOD_NONE);
    pushTyped(SDLK_x, KMOD_NONE, "x");

    // One poll passes over both keys that give no input and returns the first that does, not an
    // empty result in between.
    EXPECT_EQ(s.display->pollKey(), KeyPoll::typed("x"));
    EXPECT_EQ(s.display->pollKey(), KeyPoll::nothing());
    // SDL's desktop full-screen flag consists of more than one bit, so the test is for a non-zero
    // result.
    EXPECT_NE(SDL_GetWindowFlags(s.display->window()) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0U);
}

TEST(WindowDisplay, DiscardTypedThrowsAwayWaitingKeys) {
    ShownScreen s;
    pushTyped(SDLK_a, KMOD_NONE, "a");
    s.display->discardTyped();
    pushTyped(SDLK_b, KMOD_NONE, "b");
    // The "b" is queued before the wait, so the wait returns at once. Had the discard missed the
    // "a", that would come first.
    EXPECT_EQ(s.display->waitKey(), "b");
}

TEST(WindowDisplay, ClosingTheWindowEndsTheInput) {
    ShownScreen s;
    pushTyped(SDLK_a, KMOD_NONE, "a");
    pushQuit();
    const auto start = std::chrono::steady_clock::now();
    // The closing event is already queued when the pause begins. The limit of 5 s is far from both
    // an immediate end and the full 10 s, so a slow machine does not blur the result.
    pauseFor(*s.display, 10s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "a pause ends when the window closes";
    // The "a" typed before the closing is not delivered any more: once the window is closed, polls
    // report the end and waits return nothing.
    EXPECT_EQ(s.display->pollKey(), KeyPoll::ended());
    EXPECT_EQ(s.display->waitKey(), std::nullopt);
}

// A second hand-back, a present and a wait after it: the contract tests (tests/contract).
TEST(WindowDisplay, HandBackLeavesNoWindowAndEndsTheInput) {
    ShownScreen s;
    s.display->handBack();
    EXPECT_EQ(s.display->window(), nullptr);
    EXPECT_FALSE(s.display->canShowMode9());
    EXPECT_EQ(s.display->pollKey(), KeyPoll::ended());
}

// Restores an environment variable at the end of a test.
class EnvironmentVariable {
public:
    explicit EnvironmentVariable(const char* name) : m_name(name) {
        // The value is copied because a later setenv or unsetenv may invalidate the pointer that
        // getenv returned.
        if (const char* value = getenv(name)) {
            m_saved = value;
        }
    }
    ~EnvironmentVariable() {
        // A variable that was not set is removed again rather than set to an empty text, which
        // other code could tell apart.
        if (m_saved) {
            setenv(m_name, m_saved->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }
    // A copy would restore the variable a second time, possibly after someone else had changed it.
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    // Keeps the pointer and not the text, so the name must outlive the object. The tests pass
    // string literals.
    const char* m_name;
    std::optional<std::string> m_saved;
};

TEST(WindowDisplay, NoWindowWithoutADesktopOrWithOnlyTheDummyDriver) {
    // The guards come before the first change, so each holds the value from outside the test and
    // restores it even when a check fails.
    EnvironmentVariable driver("SDL_VIDEODRIVER");
    EnvironmentVariable x11("DISPLAY");
    EnvironmentVariable wayland("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");

    std::string whyNot;
    // Opened with the default options, without DummyDriver::AllowForTests. The dummy driver then
    // does not count as a desktop, and the reason has to name the missing DISPLAY.
    EXPECT_EQ(openWindowDisplay(whyNot), nullptr);
    EXPECT_NE(whyNot.find("DISPLAY"), std::string::npos) << whyNot;
}

TEST(WindowDisplay, NoWindowWhenTheDisplayServerDoesNotAnswer) {
    EnvironmentVariable driver("SDL_VIDEODRIVER");
    EnvironmentVariable x11("DISPLAY");
    EnvironmentVariable wayland("WAYLAND_DISPLAY");
    // Earlier tests may have left the dummy driver chosen here. It has to go so that the display
    // named below is the one tried.
    unsetenv("SDL_VIDEODRIVER");
    setenv("DISPLAY", ":4711", 1);
    unsetenv("WAYLAND_DISPLAY");

    std::string whyNot;
    EXPECT_EQ(openWindowDisplay(whyNot), nullptr);
    EXPECT_NE(whyNot.find("x11"), std::string::npos) << whyNot;
}

TEST(WindowDisplay, AScreenSaversWindowIsAnXWindowOnly) {
    EnvironmentVariable driver("SDL_VIDEODRIVER");
    EnvironmentVariable x11("DISPLAY");
    EnvironmentVariable wayland("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    // Names a Wayland display alone, with DISPLAY removed. The saver's window id is an X window,
    // so the refusal must say that X is needed.
    setenv("WAYLAND_DISPLAY", "wayland-4711", 1);

    WindowOptions saver;
    saver.placement = WindowPlacement::Saver;
    saver.saverWindowId = 0x400008;
    std::string whyNot;
    EXPECT_EQ(openWindowDisplay(whyNot, saver), nullptr);
    EXPECT_NE(whyNot.find("needs X"), std::string::npos) << whyNot;
}

TEST(WindowDisplay, SoftwareRasterisersAreToldFromGraphicsProcessors) {
    EXPECT_TRUE(isSoftwareRasteriser("llvmpipe (LLVM 15.0.6, 256 bits)"));
    EXPECT_TRUE(isSoftwareRasteriser("Software Rasterizer"));
    // Names a real graphics processor although it contains "LLVM", as the llvmpipe name above
    // does, so that word alone must not decide.
    EXPECT_FALSE(isSoftwareRasteriser("AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49)"));
    EXPECT_FALSE(isSoftwareRasteriser("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"));
}

}  // namespace
}  // namespace glimmer
