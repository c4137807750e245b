/*
 * Runs the window from two sides: a caller that waits, polls for keys or presents, and SDL's
 * queue, which is worked through inside those same calls. Handling an event mostly sets a flag or
 * queues a key, and applyWindowChanges later turns the flags into presenter calls, so a batch of
 * resizes costs one new layout. m_closed stops drawing and input, m_gone also keeps the window
 * from being hidden, and a null m_window means that handBack has run.
 */
#include "WindowDisplay.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "WaylandSeat.h"
#include "WindowKeys.h"
#include "WindowStartup.h"
#include "XWindowSystem.h"
#include "services/ShownText.h"

namespace glimmer {

namespace {

// One wait in SDL at most this long; a longer pause waits again.
constexpr long long kLongestWaitMs = 1'000'000;

}  // namespace

WindowDisplay::WindowDisplay(SDL_Window* window, std::unique_ptr<Presenter> presenter, RenderPath path,
                             WindowPlacement placement, int wakeFd)
    : m_window(window),
      m_presenter(std::move(presenter)),
      m_wakeRelay(std::make_unique<WakeRelay>(wakeFd)),
      m_path(path),
      m_placement(placement) {}

WindowDisplay::~WindowDisplay() {
    // Harmless after an explicit handBack, which returns early once m_window is null.
    handBack();
}

void WindowDisplay::present() {
    Screen* screen = attachedScreen();
    if (!answering() || screen == nullptr) {
        return;
    }
    const PictureUpdate update = m_feed.take(*screen);
    // The converter holds colours already packed for the presenter, so they are renewed before
    // draw uses them.
    if (update.paletteMoved) {
        m_converter.setColours(screen->palette(), screen->borderColour(),
                               [this](Rgb colour) { return m_presenter->pack(colour); });
    }
    // Cleared only here, past the early return: a whole picture asked for while no screen is
    // attached stays pending.
    m_wholePending = false;
    if (update.bands.empty()) {
        return;
    }
    m_presenter->draw(*screen, m_converter, update.bands);
    ++m_presents;
}

Viewer WindowDisplay::waitUntil(Deadline deadline) {
    if (m_window == nullptr) {
        std::this_thread::sleep_until(deadline);
        return Viewer::Here;
    }
    if (m_closed) {
        return Viewer::Gone;
    }
    // Rounded up so that 0.4 ms left waits 1 ms; rounded down it would be 0, and the caller would
    // spin until the deadline. A deadline already past is clamped to 0, which only looks at the
    // queue.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    SDL_Event event;
    const auto timeoutMs = static_cast<int>(std::clamp<long long>(left.count(), 0, kLongestWaitMs));
    if (SDL_WaitEventTimeout(&event, timeoutMs) == 1) {
        handle(event);
        // The first event ended the wait; the rest of the queue is handled now, so their changes
        // are applied together below.
        drainEvents();
    }
    applyWindowChanges();
    return m_closed ? Viewer::Gone : Viewer::Here;
}

void WindowDisplay::showReport(std::string_view reportText) {
    m_converter.overlay().write(reportText);
    // The feed follows the Screen's changes, and the overlay is not among them, so the whole
    // picture is asked for.
    redrawWhole();
    present();
}

void WindowDisplay::handBack() {
    if (m_window == nullptr) {
        return;
    }
    // The order matters: the relay's thread pushes into SDL's queue and must be joined before SDL
    // shuts down, and the presenter goes before the window it draws into.
    m_wakeRelay.reset();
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
    // Tested after the events are handled, so a saver's window still notices resizes and its own
    // end.
    if (m_placement == WindowPlacement::Saver) {
        return KeyPoll::nothing();
    }
    std::optional<KeyResult> key = m_keys.take();
    return key ? KeyPoll::typed(std::move(*key)) : KeyPoll::nothing();
}

void WindowDisplay::discardTyped() {
    if (m_window != nullptr) {
        // Keys may still sit in SDL's queue; they are moved into m_keys first so that the clear
        // takes them too.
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
        // Looked at before blocking: a key already moved into m_keys is no longer in SDL's queue
        // and would not end SDL_WaitEvent.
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
            // Asked before closed(): wentAway throws, so SDL_HideWindow is never called over a
            // broken connection.
            if (waylandCompositorGone(m_window)) {
                wentAway("the Wayland compositor went away");
            }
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
            redrawWhole();
            break;
        case SDL_RENDER_DEVICE_RESET:
            // Only noted here; applyWindowChanges replaces the presenter.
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
    // SDL may follow a key press with text for the same key. A press that was queued, dropped or
    // used as a command has its text swallowed, so that it does not count twice. Each press sets
    // the flag anew, so a press that brought no text cannot cost a later character its own.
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
    // A single text event can carry several characters; each becomes a key of its own.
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
    // Set before closed(), which would otherwise try to hide a window that no longer exists.
    m_gone = true;
    closed();
}

// The run ends with the reason; the recording and the snapshot are kept on the way out, and the
// hand-back asks nothing more of the window.
void WindowDisplay::wentAway(const char* reason) {
    m_gone = true;
    m_closed = true;
    throw DisplayWentAway(reason);
}

void WindowDisplay::applyWindowChanges() {
    // Comes before the answering() test, so a window found destroyed here is marked closed and
    // nothing below touches it.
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
        // The new layout needs every row again; this sets m_wholePending, which the next step
        // answers in the same call.
        redrawWhole();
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

void WindowDisplay::redrawWhole() {
    m_feed.wantWhole();
    m_wholePending = true;
}

void WindowDisplay::rebuildPresenter() {
    m_presenterLost = false;
    m_presenter.reset();
    // m_path is the path settled on at opening, so a saver's window gets a surface again and not a
    // renderer.
    m_presenter = choosePresenter(m_window, m_path);
    if (!m_presenter) {
        closed();
        return;
    }
    // The new presenter has been sent nothing yet, so what the feed remembers as already sent no
    // longer holds.
    m_feed.forget();
    m_wholePending = true;
}

std::unique_ptr<WindowDisplay> openWindowDisplay(std::string& whyNot, const WindowOptions& options) {
    if (!startVideo(options, whyNot)) {
        return nullptr;
    }
    SDL_Window* window = createWindow(options, whyNot);
    if (window == nullptr) {
        // From here on each failure undoes the steps that succeeded, the latest first.
        shutVideo();
        return nullptr;
    }
    // A renderer would make SDL recreate a foreign window for OpenGL; the surface draws into it as
    // it is.
    const RenderPath path =
        options.placement == WindowPlacement::Saver ? RenderPath::Surface : options.renderPath;
    auto presenter = choosePresenter(window, path);
    if (!presenter) {
        // The error text is read before the clean-up, whose SDL calls could replace it.
        whyNot = std::string{"the window cannot show a picture: "} + shownSafely(SDL_GetError());
        SDL_DestroyWindow(window);
        shutVideo();
        return nullptr;
    }
    return std::unique_ptr<WindowDisplay>(
        new WindowDisplay(window, std::move(presenter), path, options.placement, options.wakeFd));
}

std::unique_ptr<WindowDisplay> openWindowDisplay(std::string& whyNot) {
    return openWindowDisplay(whyNot, WindowOptions{});
}

}  // namespace glimmer
