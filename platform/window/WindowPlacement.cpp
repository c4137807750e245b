#include "WindowPlacement.h"

#include <algorithm>

#include "DesktopScale.h"
#include "WindowIdentity.h"
#include "XWindowSystem.h"

namespace glimmer {

namespace {

// SDL's macro mixes signed and unsigned.
int centredOn(int display) {
    return static_cast<int>(SDL_WINDOWPOS_CENTERED_MASK | static_cast<unsigned>(display));
}

bool contains(const SDL_Rect& area, SDL_Point point) {
    return SDL_PointInRect(&point, &area) == SDL_TRUE;
}

SDL_Rect boundsOf(int display) {
    SDL_Rect bounds{0, 0, kPreferredWindowSize.widthPx, kPreferredWindowSize.heightPx};
    SDL_GetDisplayBounds(display, &bounds);
    return bounds;
}

SDL_Rect usableOf(int display) {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0 || SDL_RectEmpty(&usable) == SDL_TRUE) {
        return boundsOf(display);
    }
    return usable;
}

// The monitor under the pointer, when the screen's monitors share coordinates; else the one the
// window was made on.
int monitorOfUser(SDL_Window* window, int madeOn) {
    const auto pointer = xwindow::pointerPosition(window);
    if (!pointer || !xwindow::singleScreen(window)) {
        return madeOn;
    }
    const int displays = SDL_GetNumVideoDisplays();
    for (int display = 0; display < displays; ++display) {
        if (contains(boundsOf(display), *pointer)) {
            return display;
        }
    }
    return madeOn;
}

// Nobody answers a request for full screen without a window manager: the window covers the
// monitor itself.
bool coversItself(SDL_Window* window) {
    return xwindow::runsOnX(window) && !xwindow::windowManagerRuns(window);
}

void setRect(SDL_Window* window, const SDL_Rect& rect) {
    SDL_SetWindowSize(window, rect.w, rect.h);
    SDL_SetWindowPosition(window, rect.x, rect.y);
}

void placeIn(SDL_Window* window, const SDL_Rect& usable) {
    const FrameExtents frame = xwindow::frameExtents(window).value_or(kGuessedFrame);
    const PixelRect inner =
        placeInside(PixelRect{usable.x, usable.y, usable.w, usable.h}, frame, desktopScaleOf(window));
    // A window not yet mapped is placed by its frame: with the default gravity of X's conventions
    // the manager puts the frame's corner where the window was asked to go.
    setRect(window, SDL_Rect{inner.x - frame.left, inner.y - frame.top, inner.widthPx, inner.heightPx});
}

// A window of SDL's own for the monitor of the user, or one made for the X screen that DISPLAY
// names when SDL put it on another.
struct MadeWindow {
    SDL_Window* window = nullptr;
    SDL_Rect usable{};
    SDL_Rect whole{};
};

MadeWindow makeOnUsersMonitor(const char* title, std::string& whyNot) {
    SDL_Window* window =
        SDL_CreateWindow(title, centredOn(0), centredOn(0), kPreferredWindowSize.widthPx,
                         kPreferredWindowSize.heightPx, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (window == nullptr) {
        whyNot = std::string{"cannot open a window: "} + SDL_GetError();
        return {};
    }
    if (xwindow::onNamedScreen(window)) {
        const int monitor = monitorOfUser(window, 0);
        return MadeWindow{window, usableOf(monitor), boundsOf(monitor)};
    }
    SDL_Window* own = xwindow::createOnNamedScreen(window, title, kPreferredWindowSize);
    SDL_DestroyWindow(window);
    const auto area = xwindow::namedScreenArea(own);
    if (own == nullptr || !area) {
        whyNot = std::string{"cannot open a window on the X screen that DISPLAY names: "} + SDL_GetError();
        return {};
    }
    return MadeWindow{own, *area, *area};
}

}  // namespace

PixelRect placeInside(PixelRect usable, FrameExtents frame, double scale) {
    const WindowSize room{usable.widthPx - frame.left - frame.right,
                          usable.heightPx - frame.top - frame.bottom};
    const WindowSize size = defaultWindowSize(room, scale);
    const int outerWidth = size.widthPx + frame.left + frame.right;
    const int outerHeight = size.heightPx + frame.top + frame.bottom;
    return PixelRect{usable.x + std::max(0, (usable.widthPx - outerWidth) / 2) + frame.left,
                     usable.y + std::max(0, (usable.heightPx - outerHeight) / 2) + frame.top, size.widthPx,
                     size.heightPx};
}

SDL_Window* openDesktopWindow(const char* title, WindowPlacement placement, std::string& whyNot) {
    const MadeWindow made = makeOnUsersMonitor(title, whyNot);
    if (made.window == nullptr) {
        return nullptr;
    }
    placeIn(made.window, made.usable);
    if (placement == WindowPlacement::Fullscreen) {
        if (coversItself(made.window)) {
            setRect(made.window, made.whole);
        } else {
            SDL_SetWindowFullscreen(made.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
    }
    // Named and given its icon before the window manager first sees it.
    setWindowTitle(made.window, title);
    setWindowIcon(made.window);
    SDL_ShowWindow(made.window);
    return made.window;
}

void FullscreenToggle::toggle(SDL_Window* window) {
    if (!coversItself(window)) {
        const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window, fullscreen ? 0U : Uint32{SDL_WINDOW_FULLSCREEN_DESKTOP});
        return;
    }
    SDL_Rect now{};
    SDL_GetWindowPosition(window, &now.x, &now.y);
    SDL_GetWindowSize(window, &now.w, &now.h);
    const int display = std::max(0, SDL_GetWindowDisplayIndex(window));
    const SDL_Rect bounds = boundsOf(display);
    if (SDL_RectEquals(&now, &bounds) == SDL_FALSE) {
        m_windowed = now;
        setRect(window, bounds);
    } else if (m_windowed) {
        setRect(window, *m_windowed);
        m_windowed.reset();
    } else {
        placeIn(window, usableOf(display));
    }
}

}  // namespace glimmer
