#pragma once
// How much larger than a 96 dpi screen the desktop draws its windows: the first window's size
// follows it, so that the window takes as large a share of a 192 dpi screen as of a 96 dpi one.
// On X the desktop says it in GDK_SCALE (the window scale GTK takes, set by the session or by
// hand), else in the resource Xft.dpi (which GNOME, KDE and Xfce set from their scale setting, and
// `xrdb` from ~/.Xresources). A Wayland compositor scales a window itself: there the scale is 1.

#include <SDL.h>

#include <string_view>

namespace glimmer {

struct ScaleHints {
    std::string_view gdkScale;    // GDK_SCALE; empty when it is not set
    std::string_view xResources;  // the X server's resources (RESOURCE_MANAGER); empty off X
};

// The scale of the first hint that names one, GDK_SCALE before Xft.dpi; 1 when none does. A value
// that is not a number, or lies outside 0.5 to 8, is taken for a slip and passed over.
double desktopScale(const ScaleHints& hints);

// The scale of the desktop the window is on; 1 off X.
double desktopScaleOf(SDL_Window* window);

}  // namespace glimmer
