#pragma once
// The picture in a desktop window on SDL2, and the keys typed into that window.
//
// Data flow: the Screen only notes its changes. When the program waits (present, a key poll,
// waitKey) the display asks its PictureFeed which bands of rows to send (everything after a
// palette change, a resize or a report), converts just those through the packed palette and hands
// them to its Presenter, which puts them on
// the glass: one present per visible change, none when nothing visible changed. The pacer's waits
// happen inside SDL_WaitEventTimeout, which also delivers the window's events: an expose shows the picture
// again, a resize lays it out anew, Alt+Enter or F11 toggles full screen, every other key goes into the key
// buffer that pollKey empties one key at a time (see WindowKeys.h). Closing the window ends the input:
// pollKey and waitKey return nullopt and the program ends as endProgram does.
//
// A screen saver's window (WindowPlacement::Saver) is drawn into the same way, at its size and
// following its resizes, but the saver owns it and the end of the run: its keys are ignored (every
// poll is empty), the program runs until it is killed or the window is destroyed, and handBack
// leaves the window to the saver. A window destroyed from outside counts as closed.
//
// A display server that goes away ends the run with its reason and exit status 1, the recording
// and the snapshot kept: a Wayland compositor by DisplayWentAway from the call that learnt of it,
// an X server inside Xlib itself (XWindowSystem.h).
//
// SDL installs no signal handlers (Ctrl+C is the key 3); a signal of the program's ends a wait
// through the WakeRelay. handBack destroys the window and shuts SDL down.

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Presenter.h"
#include "WakeRelay.h"
#include "WindowPictureLayout.h"
#include "WindowPlacement.h"
#include "WindowStartup.h"
#include "platform/picture/PictureConverter.h"
#include "platform/picture/PictureFeed.h"
#include "services/KeyBuffer.h"
#include "services/Platform.h"

namespace glimmer {

class DisplayWentAway final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WindowDisplay final : public Display, public KeySource {
public:
    ~WindowDisplay() override;
    WindowDisplay(const WindowDisplay&) = delete;
    WindowDisplay& operator=(const WindowDisplay&) = delete;

    // --- Display -------------------------------------------------------------------------------
    bool canShowMode9() override { return m_window != nullptr; }
    // Nothing to do at once: the next wait pulls the changes.
    void screenChanged() override {}
    void present() override;
    // Waits in SDL_WaitEventTimeout until the deadline or the window's first event, and answers
    // the events that came. Gone, at once, once the window is closed; after handBack it only
    // sleeps.
    Viewer waitUntil(Deadline deadline) override;
    // Lays the text over the picture from the top left text cell and shows it at once.
    void showReport(std::string_view reportText) override;
    void handBack() override;
    // The window is the console of its own run.
    [[nodiscard]] bool standsForConsole() const override { return true; }

    // --- KeySource -----------------------------------------------------------------------------
    KeyPoll pollKey() override;
    void discardTyped() override;
    std::optional<KeyResult> waitKey() override;

    // --- For tests and measurements -----------------------------------------------------------
    // Presents so far, window exposes included.
    [[nodiscard]] int presents() const { return m_presents; }
    [[nodiscard]] SDL_Window* window() const { return m_window; }
    // "surface", or the renderer used.
    [[nodiscard]] std::string renderPathName() const;
    [[nodiscard]] PixelRect pictureRect() const;

private:
    friend std::unique_ptr<WindowDisplay> openWindowDisplay(std::string& whyNot,
                                                            const WindowOptions& options);
    WindowDisplay(SDL_Window* window, std::unique_ptr<Presenter> presenter, RenderPath path,
                  WindowPlacement placement, int wakeFd);

    void drainEvents();
    void handle(const SDL_Event& event);
    void handleWindowEvent(const SDL_WindowEvent& event);
    void handleKeyDown(const SDL_Keysym& key);
    void handleText(std::string_view text);
    void enqueue(KeyResult key);
    void toggleFullscreen();
    void closed();
    void gone();
    [[noreturn]] void wentAway(const char* reason);
    // Answers exposes and resizes noted by the events handled so far.
    void applyWindowChanges();
    void rebuildPresenter();
    // The next present sends the whole picture, and the next answer to the window's events makes it.
    void redrawWhole();
    [[nodiscard]] bool answering() const { return m_window != nullptr && !m_closed; }

    SDL_Window* m_window;
    std::unique_ptr<Presenter> m_presenter;
    std::unique_ptr<WakeRelay> m_wakeRelay;
    RenderPath m_path;
    WindowPlacement m_placement;
    FullscreenToggle m_fullscreen;
    PictureConverter m_converter;
    PictureFeed m_feed;
    KeyBuffer m_keys;
    int m_presents = 0;
    bool m_wholePending = true;
    bool m_relayoutPending = false;
    bool m_exposed = false;
    bool m_presenterLost = false;
    bool m_swallowText = false;
    bool m_closed = false;
    bool m_gone = false;  // destroyed from outside: nothing may be asked of it any more
};

// Opens the window, or returns nullptr with the reason in whyNot (no desktop session, no display
// server answering, only SDL's invisible drivers).
std::unique_ptr<WindowDisplay> openWindowDisplay(std::string& whyNot, const WindowOptions& options);
std::unique_ptr<WindowDisplay> openWindowDisplay(std::string& whyNot);

}  // namespace glimmer
