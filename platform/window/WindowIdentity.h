#pragma once
// What a desktop shows of the window besides the picture: its title and its icon.
//
// On X11 both are written as the window's properties directly: SDL would turn the UTF-8 title into
// the C library's locale, which the program never sets, and a window manager would show
// "glimmer â" or boxes. _NET_WM_NAME and WM_NAME both carry the UTF-8 bytes, so a window manager
// reads the same title whatever the locale; _NET_WM_ICON holds the icon at several sizes, so none
// is scaled from another. Elsewhere (Wayland, the tests' dummy driver) SDL's own calls serve.
// Called before the window is first shown.

#include <SDL.h>

namespace glimmer {

void setWindowTitle(SDL_Window* window, const char* utf8Title);
void setWindowIcon(SDL_Window* window);

}  // namespace glimmer
