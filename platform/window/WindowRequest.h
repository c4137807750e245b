#pragma once
// Where the picture goes in a window, and how that crosses into the window's module: the program
// writes it as `fullscreen=`, `root=` and `window-id=` lines (windowModuleOptions), the module reads
// them back (readWindowModuleOptions). Standard library only: the program includes it without SDL.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/DisplayModuleOptions.h"

namespace glimmer {

// One of the program's own windows, over the whole screen or not, or an X window that a screen
// saver owns (`intoRoot` without an id: the screen's root window).
struct WindowRequest {
    bool fullscreen = false;
    bool intoRoot = false;
    unsigned long saverWindowId = 0;  // 0: none
};

inline std::string windowModuleOptions(const WindowRequest& request) {
    std::string text = module::optionLine("fullscreen", module::switchText(request.fullscreen)) +
                       module::optionLine("root", module::switchText(request.intoRoot));
    if (request.saverWindowId != 0) {
        text += module::optionLine("window-id", module::hexText(request.saverWindowId));
    }
    return text;
}

inline constexpr std::array<module::OptionRow<WindowRequest>, 3> kWindowModuleOptions{{
    {"fullscreen", "0 or 1",
     [](std::string_view value, WindowRequest& request) {
         return module::readSwitch(value, request.fullscreen);
     }},
    {"root", "0 or 1",
     [](std::string_view value, WindowRequest& request) {
         return module::readSwitch(value, request.intoRoot);
     }},
    {"window-id", "an X window id in hexadecimal (0x...), not 0",
     [](std::string_view value, WindowRequest& request) {
         return module::readHex(value, request.saverWindowId) && request.saverWindowId != 0;
     }},
}};

inline std::optional<WindowRequest> readWindowModuleOptions(std::string_view text, std::string& whyNot) {
    return module::readModuleOptions(text, kWindowModuleOptions, "the window display", whyNot);
}

}  // namespace glimmer
