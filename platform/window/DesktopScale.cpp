/*
 * Works out the desktop's scale in two layers: desktopScaleOf gathers the hints from the
 * environment and the X server, and desktopScale judges them from their text alone. A hint that is
 * missing, malformed or out of range becomes an empty optional, which sends the search on to the
 * next one and finally to 1.
 */
#include "DesktopScale.h"

#include <charconv>
#include <cstdlib>
#include <optional>
#include <system_error>

// Last: Xlib's macros (None, Status, Bool ...) must not reach any other header.
#include <SDL_syswm.h>

namespace glimmer {

namespace {

constexpr double kBaseDpi = 96.0;
constexpr double kSmallestScale = 0.5;
constexpr double kLargestScale = 8.0;
constexpr std::string_view kDpiResource = "Xft.dpi:";
constexpr std::string_view kBlanks = " \t";

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The whole text as a number, whatever the locale's decimal point.
std::optional<double> numberOf(std::string_view text) {
    // Blanks go first because from_chars accepts no leading whitespace. The end check refuses
    // trailing text, so "2x" yields nothing while " 2 " yields 2.
    text = trimmed(text);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> plausible(std::optional<double> scale) {
    // A NaN, which from_chars can produce from "nan", fails these comparisons and is refused too.
    if (scale && *scale >= kSmallestScale && *scale <= kLargestScale) {
        return scale;
    }
    return std::nullopt;
}

// The value of Xft.dpi in the resources, one "name:\tvalue" a line as xrdb leaves them.
std::optional<double> resourceDpi(std::string_view resources) {
    std::optional<double> dpi;
    while (!resources.empty()) {
        const auto end = resources.find('\n');
        const std::string_view line = trimmed(resources.substr(0, end));
        if (line.starts_with(kDpiResource)) {
            // A later Xft.dpi line replaces an earlier one, even when its value is no number.
            dpi = numberOf(line.substr(kDpiResource.size()));
        }
        resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);
    }
    return dpi;
}

}  // namespace

double desktopScale(const ScaleHints& hints) {
    if (auto scale = plausible(numberOf(hints.gdkScale))) {
        return *scale;
    }
    if (auto dpi = resourceDpi(hints.xResources)) {
        // 144 dpi gives 1.5; 960 dpi gives 10, which is over the limit and falls through to 1.
        if (auto scale = plausible(*dpi / kBaseDpi)) {
            return *scale;
        }
    }
    return 1.0;
}

double desktopScaleOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL reads the version to learn which struct layout the caller was built with, so it must be
    // set before the call.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return 1.0;
    }
    const char* gdkScale = std::getenv("GDK_SCALE");
    const char* resources = XResourceManagerString(info.info.x11.display);
    return desktopScale(ScaleHints{gdkScale == nullptr ? std::string_view{} : std::string_view{gdkScale},
                                   resources == nullptr ? std::string_view{} : std::string_view{resources}});
}

}  // namespace glimmer
