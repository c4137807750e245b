#include "WindowDisplay.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "WaylandSeat.h"
#include "WindowKeys.h"
#include "XWindowSystem.h"

namespace glimmer {

namespace {

constexpr const char* kTitle = "glimmer \xE2\x80\x94 press Space to end";
constexpr std::string_view kDummyDriver = "dummy";
// Changed rows closer than this go to the window as one band: one rectangle costs more than a few
// rows.
constexpr int kBandGapRows = 4;
// One wait in SDL at most this long; a longer pause waits again.
constexpr long long kLongestWaitMs = 1'000'000;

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
        const bool saverCanUse = options.placement != WindowPlacement::Saver || driver.name == std::string_view{"x11"};
        if (environmentNames(driver.sessionVariable) && saverCanUse) {
            const bool requested = requestedDriver() == driver.name;
            candidates.emplace(requested ? candidates.begin() : candidates.end(), driver.name);
        }
    }
    return candidates;
}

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
        if (driver == "wayland" && !waylandSeatOffered()) {
            whyNot = "the Wayland compositor offers no seat (no keyboard), where SDL cannot start";
            continue;
        }
        if (driver == "x11") {
            xwindow::noteErrorsBeforeSdl();
        }
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            return true;
        }
        whyNot = "the " + driver + " display does not answer: " + SDL_GetError();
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

DirtyRect wholeRaster() {
    return DirtyRect{0, 0, kScreenWidthPx - 1, kScreenHeightPx - 1};
}

}  // namespace

WindowDisplay::WindowDisplay(SDL_Window* window, std::unique_ptr<Presenter> presenter, RenderPath path,
                             WindowPlacement placement)
    : m_window(window), m_presenter(std::move(presenter)), m_path(path), m_placement(placement) {}

WindowDisplay::~WindowDisplay() {
    handBack();
}

void WindowDisplay::present() {
    Screen* screen = attachedScreen();
    if (!answering() || screen == nullptr) {
        return;
    }
    const DirtyRect area = screen->takeDirty();
    if (screen->paletteVersion() != m_paletteSeen) {
        m_paletteSeen = screen->paletteVersion();
        m_converter.setColours(screen->palette(), screen->borderColour(),
                               [this](Rgb colour) { return m_presenter->pack(colour); });
        m_wholePending = true;
    }
    std::vector<DirtyRect> changes;
    if (m_wholePending) {
        m_seen.seeWhole(*screen);
        changes.push_back(wholeRaster());
    } else {
        changes = SeenRaster::bands(m_seen.compare(*screen, area), kBandGapRows);
        m_seen.see(*screen);
    }
    if (changes.empty()) {
        return;
    }
    m_presenter->draw(*screen, m_converter, changes);
    m_wholePending = false;
    ++m_presents;
}

void WindowDisplay::pause(std::chrono::milliseconds length) {
    if (m_window == nullptr) {
        std::this_thread::sleep_for(length);
        return;
    }
    present();
    const auto deadline = std::chrono::steady_clock::now() + length;
    while (!m_closed) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) {
            break;
        }
        SDL_Event event;
        const auto timeoutMs = static_cast<int>(std::min<long long>(left.count(), kLongestWaitMs));
        if (SDL_WaitEventTimeout(&event, timeoutMs) == 1) {
            handle(event);
            drainEvents();
        }
        applyWindowChanges();
    }
}

void WindowDisplay::showReport(std::string_view reportText) {
    m_converter.overlay().write(reportText);
    m_wholePending = true;
    present();
}

void WindowDisplay::handBack() {
    if (m_window == nullptr) {
        return;
    }
    m_presenter.reset();
    xwindow::destroyWindow(m_window);
    m_window = nullptr;
    shutVideo();
}

KeyPoll WindowDisplay::pollKey() {
    if (m_window == nullptr) {
        return KeyPoll::ended();
    }
    drainEvents();
    applyWindowChanges();
    if (m_closed) {
        return KeyPoll::ended();
    }
    if (m_placement == WindowPlacement::Saver) {
        return KeyPoll::nothing();
    }
    std::optional<KeyResult> key = m_keys.take();
    return key ? KeyPoll::typed(std::move(*key)) : KeyPoll::nothing();
}

void WindowDisplay::discardTyped() {
    if (m_window != nullptr) {
        drainEvents();
        applyWindowChanges();
    }
    m_keys.clear();
}

std::optional<KeyResult> WindowDisplay::waitKey() {
    present();
    while (answering()) {
        drainEvents();
        applyWindowChanges();
        if (m_closed) {
            break;
        }
        if (auto key = m_keys.take()) {
            return key;
        }
        SDL_Event event;
        if (SDL_WaitEvent(&event) != 1) {
            break;
        }
        handle(event);
    }
    return std::nullopt;
}

std::string WindowDisplay::renderPathName() const {
    return m_presenter ? m_presenter->describe() : std::string{};
}

PixelRect WindowDisplay::pictureRect() const {
    return m_presenter ? m_presenter->pictureRect() : PixelRect{};
}

void WindowDisplay::drainEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event) == 1) {
        handle(event);
    }
}

void WindowDisplay::handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_SYSWMEVENT:
            if (xwindow::destroyed(event)) {
                gone();
            }
            break;
        case SDL_QUIT:
            closed();
            break;
        case SDL_WINDOWEVENT:
            handleWindowEvent(event.window);
            break;
        case SDL_KEYDOWN:
            handleKeyDown(event.key.keysym);
            break;
        case SDL_TEXTINPUT:
            handleText(event.text.text);
            break;
        case SDL_RENDER_TARGETS_RESET:
            m_wholePending = true;
            break;
        case SDL_RENDER_DEVICE_RESET:
            m_presenterLost = true;
            break;
        default:
            break;
    }
}

void WindowDisplay::handleWindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE:
            closed();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            m_exposed = true;
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            m_relayoutPending = true;
            break;
        default:
            break;
    }
}

void WindowDisplay::handleKeyDown(const SDL_Keysym& key) {
    KeyDown down = translateKeyDown(key);
    m_swallowText = down.action != KeyAction::LeaveToText;
    switch (down.action) {
        case KeyAction::Queue:
            enqueue(std::move(down.result));
            break;
        case KeyAction::ToggleFullscreen:
            toggleFullscreen();
            break;
        case KeyAction::Drop:
        case KeyAction::LeaveToText:
            break;
    }
}

void WindowDisplay::handleText(std::string_view text) {
    if (m_swallowText) {
        m_swallowText = false;
        return;
    }
    for (const char character : typedCharacters(text)) {
        enqueue(KeyResult(1, character));
    }
}

void WindowDisplay::enqueue(KeyResult key) {
    m_keys.put(std::move(key));
}

void WindowDisplay::toggleFullscreen() {
    if (m_placement != WindowPlacement::Saver) {
        m_fullscreen.toggle(m_window);
    }
}

// The window goes at once; the program ends at its next key poll.
void WindowDisplay::closed() {
    m_closed = true;
    if (m_window != nullptr && !m_gone && m_placement != WindowPlacement::Saver) {
        SDL_HideWindow(m_window);
    }
}

void WindowDisplay::gone() {
    m_gone = true;
    closed();
}

void WindowDisplay::applyWindowChanges() {
    if (!m_gone && xwindow::destroyedNoted()) {
        gone();
    }
    if (!answering()) {
        return;
    }
    if (m_presenterLost) {
        rebuildPresenter();
    }
    if (m_relayoutPending) {
        m_presenter->relayout();
        m_relayoutPending = false;
        m_wholePending = true;
    }
    if (m_wholePending) {
        present();
    }
    if (m_exposed) {
        m_presenter->refresh();
        m_exposed = false;
        ++m_presents;
    }
}

void WindowDisplay::rebuildPresenter() {
    m_presenterLost = false;
    m_presenter.reset();
    m_presenter = choosePresenter(m_window, m_path);
    if (!m_presenter) {
        closed();
        return;
    }
    m_paletteSeen = 0;
    m_wholePending = true;
}

std::unique_ptr<WindowDisplay> openWindowDisplay(std::string& whyNot, const WindowOptions& options) {
    if (!startVideo(options, whyNot)) {
        return nullptr;
    }
    SDL_Window* window = createWindow(options, whyNot);
    if (window == nullptr) {
        shutVideo();
        return nullptr;
    }
    // A renderer would make SDL recreate a foreign window for OpenGL; the surface draws into it as
    // it is.
    const RenderPath path = options.placement == WindowPlacement::Saver ? RenderPath::Surface : options.renderPath;
    auto presenter = choosePresenter(window, path);
    if (!presenter) {
        whyNot = std::string{"the window cannot show a picture: "} + SDL_GetError();
        SDL_DestroyWindow(window);
        shutVideo();
        return nullptr;
    }
    return std::unique_ptr<WindowDisplay>(new WindowDisplay(window, std::move(presenter), path, options.placement));
}

std::unique_ptr<WindowDisplay> openWindowDisplay(std::string& whyNot) {
    return openWindowDisplay(whyNot, WindowOptions{});
}

bool windowPossible() {
    std::string whyNot;
    if (!startVideo(WindowOptions{}, whyNot)) {
        return false;
    }
    shutVideo();
    return true;
}

}  // namespace glimmer
