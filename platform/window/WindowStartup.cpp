#include "WindowStartup.h"

#include <array>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "WaylandSeat.h"
#include "WindowPictureLayout.h"
#include "XWindowSystem.h"
#include "services/ShownText.h"

namespace glimmer {

namespace {

constexpr const char* kTitle = "glimmer \xE2\x80\x94 press Space to end";
constexpr std::string_view kDummyDriver = "dummy";

struct Hint {
    const char* name;
    const char* value;
};

constexpr std::array<Hint, 5> kHints{{
    // Ctrl+C is a key of the program, and the break must not end it.
    {SDL_HINT_NO_SIGNAL_HANDLERS, "1"},
    // The window surface is the X server's shared memory, not an OpenGL texture in software.
    {SDL_HINT_FRAMEBUFFER_ACCELERATION, "0"},
    // A small picture on the desktop: leave the compositor and the screen saver alone.
    {SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0"},
    {SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1"},
    // The program's pauses pace the picture; a present never waits for the monitor.
    {SDL_HINT_RENDER_VSYNC, "0"},
}};

void setHints() {
    for (const auto& [name, value] : kHints) {
        SDL_SetHint(name, value);
    }
}

bool environmentNames(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

std::string_view requestedDriver() {
    const char* value = std::getenv("SDL_VIDEODRIVER");
    return value == nullptr ? std::string_view{} : std::string_view{value};
}

struct RealDriver {
    const char* name;
    const char* sessionVariable;
};

// The drivers that show a window, in SDL's own order of preference.
constexpr std::array<RealDriver, 2> kRealDrivers{{{"x11", "DISPLAY"}, {"wayland", "WAYLAND_DISPLAY"}}};

// The real drivers whose session is named, the one the user asked for first. SDL's dummy and
// offscreen drivers show nothing and are never among them, except dummy for the unit tests.
// A screen saver's window is an X window: only X can draw into it.
std::vector<std::string> driverCandidates(const WindowOptions& options) {
    if (options.dummyDriver == DummyDriver::AllowForTests && requestedDriver() == kDummyDriver) {
        return {std::string{kDummyDriver}};
    }
    std::vector<std::string> candidates;
    for (const auto& driver : kRealDrivers) {
        const bool saverCanUse =
            options.placement != WindowPlacement::Saver || driver.name == std::string_view{"x11"};
        if (environmentNames(driver.sessionVariable) && saverCanUse) {
            const bool requested = requestedDriver() == driver.name;
            candidates.emplace(requested ? candidates.begin() : candidates.end(), driver.name);
        }
    }
    return candidates;
}

std::unique_ptr<Presenter> cheapestPresenter(SDL_Window* window) {
    if (graphicsProcessorLikely()) {
        if (auto presenter = makeRendererPresenter(window, Acceleration::GraphicsProcessor)) {
            return presenter;
        }
    }
    if (auto presenter = makeSurfacePresenter(window)) {
        return presenter;
    }
    if (auto presenter = makeRendererPresenter(window, Acceleration::Software)) {
        return presenter;
    }
    return makeRendererPresenter(window, Acceleration::AnyAccelerated);
}

// SDL starts on a compositor that answers with a seat; else whyNot says which is missing.
bool waylandCanStart(std::string& whyNot) {
    switch (askWaylandCompositor()) {
        case WaylandAnswer::NoCompositor:
            whyNot = "no Wayland compositor answers at " + shownSafely(std::getenv("WAYLAND_DISPLAY"));
            return false;
        case WaylandAnswer::NoSeat:
            whyNot = "the Wayland compositor offers no seat (no keyboard), where SDL cannot start";
            return false;
        case WaylandAnswer::Seat:
            break;
    }
    return true;
}

}  // namespace

void shutVideo() {
    SDL_Quit();
    xwindow::stopWatching();
}

// Starts SDL's video on the first candidate that answers. SDL's Wayland start-up crashes on a
// compositor without a seat, so such a compositor is passed over before SDL sees it.
bool startVideo(const WindowOptions& options, std::string& whyNot) {
    const auto candidates = driverCandidates(options);
    if (candidates.empty()) {
        whyNot = options.placement == WindowPlacement::Saver
                     ? "a screen saver's window needs X, and DISPLAY is not set"
                     : "no desktop session: neither DISPLAY nor WAYLAND_DISPLAY is set";
        return false;
    }
    setHints();
    for (const auto& driver : candidates) {
        if (driver == "wayland" && !waylandCanStart(whyNot)) {
            continue;
        }
        if (driver == "x11") {
            xwindow::noteErrorsBeforeSdl();
        }
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            return true;
        }
        whyNot = "the " + driver + " display does not answer: " + shownSafely(SDL_GetError());
    }
    shutVideo();
    return false;
}

SDL_Window* createWindow(const WindowOptions& options, std::string& whyNot) {
    if (options.placement == WindowPlacement::Saver) {
        return xwindow::adoptWindow(options.saverWindowId, whyNot);
    }
    SDL_Window* window = openDesktopWindow(kTitle, options.placement, whyNot);
    if (window == nullptr) {
        return nullptr;
    }
    SDL_SetWindowMinimumSize(window, kSmallestWindowSize.widthPx, kSmallestWindowSize.heightPx);
    xwindow::watchForDestruction(window);
    SDL_StartTextInput();
    return window;
}

std::unique_ptr<Presenter> choosePresenter(SDL_Window* window, RenderPath path) {
    switch (path) {
        case RenderPath::Surface:
            return makeSurfacePresenter(window);
        case RenderPath::Renderer:
            if (auto presenter = makeRendererPresenter(window, Acceleration::GraphicsProcessor)) {
                return presenter;
            }
            return makeRendererPresenter(window, Acceleration::Software);
        case RenderPath::Cheapest:
            break;
    }
    return cheapestPresenter(window);
}

}  // namespace glimmer
