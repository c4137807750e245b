#pragma once
// Where a window of the program's own goes and how large it is: on the X screen and the monitor
// the user is on (DISPLAY's screen, the monitor under the pointer), as large as the usable part of
// that monitor holds with the window manager's frame around it, centred there. Without a window
// manager, full screen is the window moved and sized over the whole monitor, since nobody answers
// the request for it.

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string>

#include "WindowPictureLayout.h"

namespace glimmer {

enum class WindowPlacement : std::uint8_t {
    Desktop,     // a window on the desktop, sized to fit
    Fullscreen,  // over the whole monitor from the start
    Saver,       // an X window that a screen saver owns
};

struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
};

// What a title bar and borders take when the window manager does not say (Wayland's decorations,
// a manager that does not answer): a generous guess, so the whole frame stays on screen.
inline constexpr FrameExtents kGuessedFrame{8, 8, 40, 8};

// The window's inner rectangle: the default size, at the desktop's scale, for the usable area less
// the frame, placed so that the framed window is centred in the usable area.
PixelRect placeInside(PixelRect usable, FrameExtents frame, double scale);

// Creates the window, hidden, on the screen and monitor the user is on, sized and placed there, and
// shows it; nullptr with the reason in whyNot.
SDL_Window* openDesktopWindow(const char* title, WindowPlacement placement, std::string& whyNot);

// Alt+Enter or F11: full screen and back, by the window manager's full-screen state where one runs, else
// by covering the monitor and coming back to where the window was (or to its default place).
class FullscreenToggle {
public:
    void toggle(SDL_Window* window);

private:
    std::optional<SDL_Rect> m_windowed;
};

}  // namespace glimmer
