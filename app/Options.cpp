#include "Options.h"

#include <array>
#include <charconv>
#include <string_view>
#include <utility>

#include "services/RunSettings.h"

namespace glimmer {

namespace {

template <typename Choice>
struct Named {
    std::string_view name;
    Choice choice;
};

constexpr std::array<Named<DisplayChoice>, 4> kDisplays{{{"auto", DisplayChoice::Auto},
                                                         {"window", DisplayChoice::Window},
                                                         {"terminal", DisplayChoice::Terminal},
                                                         {"none", DisplayChoice::None}}};
constexpr std::array<Named<TerminalChoice>, 4> kTerminals{{{"auto", TerminalChoice::Auto},
                                                           {"kitty", TerminalChoice::Kitty},
                                                           {"sixel", TerminalChoice::Sixel},
                                                           {"symbols", TerminalChoice::Symbols}}};

template <typename Choice, std::size_t N>
std::optional<Choice> lookUp(const std::array<Named<Choice>, N>& table, std::string_view name) {
    for (const auto& entry : table) {
        if (entry.name == name) {
            return entry.choice;
        }
    }
    return std::nullopt;
}


// X gives resource ids of 29 bits; 0 is no window.
constexpr unsigned long kLargestWindowId = 0x1FFFFFFFUL;
constexpr std::string_view kWindowIdAccepted = "expected a window id, decimal or 0x hexadecimal";

std::optional<unsigned long> parseWindowId(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    unsigned long id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id, base);
    if (error != std::errc{} || end != text.data() + text.size() || id == 0 || id > kLargestWindowId) {
        return std::nullopt;
    }
    return id;
}

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() > tail.size() && text.substr(text.size() - tail.size()) == tail;
}

UsageError refuse(std::string_view option, std::string_view value, std::string_view accepted) {
    std::string message = "glimmer: ";
    if (value.empty()) {
        message += "option '" + std::string(option) + "' needs a value: " + std::string(accepted);
    } else {
        message += "bad value '" + std::string(value) + "' for " + std::string(option) + ": " +
                   std::string(accepted);
    }
    return UsageError{message};
}

// Applies one option with its value; an error message when the value is not accepted.
std::optional<UsageError> apply(Options& options, std::string_view name, std::string_view value) {
    if (name == "--display") {
        const auto choice = lookUp(kDisplays, value);
        if (!choice) {
            return refuse(name, value, "expected auto, window, terminal or none");
        }
        options.display = *choice;
    } else if (name == "--terminal") {
        const auto choice = lookUp(kTerminals, value);
        if (!choice) {
            return refuse(name, value, "expected auto, kitty, sixel or symbols");
        }
        options.terminal = *choice;
    } else if (name == "--time") {
        options.time = parseTimeOfDay(value);
        if (!options.time) {
            return refuse(name, value, "expected a time of day HH:MM:SS.CC or HH:MM:SS, such as 12:34:56.78");
        }
    } else if (name == "--passes") {
        options.passes = parseWholeNumber(value, 0, kMaxPasses);
        if (!options.passes) {
            return refuse(name, value, "expected a whole number of passes, 0 or more");
        }
    } else if (name == "--pause") {
        const auto ms = parseWholeNumber(value, 0, kMaxPauseMs);
        if (!ms) {
            return refuse(name, value, "expected milliseconds from 0 to 60000");
        }
        options.pause = std::chrono::milliseconds(*ms);
    } else if (name == "--snapshot") {
        if (!endsWith(value, ".png")) {
            return refuse(name, value, "expected a file name ending in .png");
        }
        options.snapshotPath = std::string(value);
    } else if (name == "--record") {
        if (!endsWith(value, ".gif")) {
            return refuse(name, value, "expected a file name ending in .gif");
        }
        options.recordPath = std::string(value);
    } else if (name == "--window-id") {
        options.saverWindowId = parseWindowId(value);
        if (!options.saverWindowId) {
            return refuse(name, value, kWindowIdAccepted);
        }
    }
    return std::nullopt;
}

constexpr std::array<std::string_view, 8> kValueOptions{"--display", "--terminal", "--time",   "--passes",
                                                        "--pause",   "--snapshot", "--record", "--window-id"};

// Screen savers start their hacks with X's single-dash spelling: -root, -window-id.
bool singleDashSaverOption(std::string_view argument) {
    const std::string_view name = argument.substr(0, argument.find('='));
    return name == "-root" || name == "-window-id";
}

std::optional<UsageError> checkCombination(const Options& options) {
    if (options.asSaver() && options.display != DisplayChoice::Auto && options.display != DisplayChoice::Window) {
        return UsageError{"glimmer: --root and --window-id draw into a window: they go with --display=window only"};
    }
    if (options.asSaver() && options.fullscreen) {
        return UsageError{"glimmer: --fullscreen is for a window of glimmer's own, not with --root or --window-id"};
    }
    return std::nullopt;
}

bool takesValue(std::string_view name) {
    for (const std::string_view option : kValueOptions) {
        if (option == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string argumentText = arguments[i];
        if (singleDashSaverOption(argumentText)) {
            argumentText.insert(0, "-");
        }
        const std::string_view argument = argumentText;
        if (argument == "--help" || argument == "-h") {
            return InfoRequest::Help;
        }
        if (argument == "--version") {
            return InfoRequest::Version;
        }
        if (argument == "--root") {
            options.intoRoot = true;
            continue;
        }
        if (argument == "--fullscreen") {
            options.fullscreen = true;
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        if (!takesValue(name)) {
            return UsageError{"glimmer: unknown option '" + std::string(argument) +
                              "' (try --help for the options accepted)"};
        }
        std::string_view value;
        if (equals != std::string_view::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        }
        if (value.empty()) {
            return refuse(name, "", "see --help");
        }
        if (auto error = apply(options, name, value)) {
            return std::move(*error);
        }
    }
    if (auto error = checkCombination(options)) {
        return std::move(*error);
    }
    return options;
}

std::optional<UsageError> applySaverEnvironment(Options& options, const char* saverWindow) {
    const bool windowAskedFor = options.display == DisplayChoice::Auto || options.display == DisplayChoice::Window;
    if (options.saverWindowId || !windowAskedFor || options.fullscreen || saverWindow == nullptr ||
        *saverWindow == '\0') {
        return std::nullopt;
    }
    options.saverWindowId = parseWindowId(saverWindow);
    if (!options.saverWindowId) {
        return refuse("XSCREENSAVER_WINDOW", saverWindow, kWindowIdAccepted);
    }
    return std::nullopt;
}

std::string helpText() {
    return "Usage: glimmer [OPTION]...\n"
           "A decorated Christmas tree on a 640 x 350 sixteen-colour screen, twinkling until Space is "
           "pressed.\n"
           "\n"
           "  --display=auto|window|terminal|none\n"
           "                       where to show the picture (default auto: a window on a desktop,\n"
           "                       else the terminal; none draws into memory only)\n"
           "  --terminal=auto|kitty|sixel|symbols\n"
           "                       how to draw in a terminal (default: ask the terminal)\n"
           "  --time HH:MM:SS[.CC] seed the twinkling from this time of day instead of the clock\n"
           "                       (hundredths 00 when left out)\n"
           "  --passes N           end after N passes, as if Space had been pressed\n"
           "  --pause MS           length of one pause in milliseconds, 0 to 60000 (default 250)\n"
           "  --snapshot FILE.png  at the end, write the screen as a palette-indexed PNG\n"
           "  --record FILE.gif    write the animation as an animated GIF\n"
           "  --fullscreen         open the window over the whole screen (Alt+Enter toggles)\n"
           "  --root               as a screen saver hack: draw into the saver's window\n"
           "                       (XSCREENSAVER_WINDOW), else the root window, until killed\n"
           "  --window-id ID       as a screen saver hack: draw into the X window ID (decimal\n"
           "                       or 0x hex) until killed\n"
           "  --help               show this help and exit\n"
           "  --version            show the version and exit\n"
           "\n"
           "Keys: Space ends the program after the current pass; every other key is ignored.\n"
           "Exit status: 0 whenever the program ends, a reported run-time error included; 1 when a\n"
           "--snapshot or --record file cannot be written or the machine refuses what the run needs;\n"
           "2 for a bad option; 255 after a low-level failure.\n";
}

std::string versionText() { return "glimmer " GLIMMER_VERSION "\n"; }

}  // namespace glimmer
