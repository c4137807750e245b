#include "Options.h"

#include <array>
#include <charconv>
#include <functional>
#include <optional>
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
constexpr std::string_view kWindowIdAccepted = "a window id, decimal or 0x hexadecimal";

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

// The length of the UTF-8 sequence at the start of text that shows as one printable character,
// or 0: a control character (C0, DEL, or C1 such as the 8-bit CSI), a stray or cut-short byte.
std::size_t printableSequence(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead >= 0x20 && lead < 0x7F) {
        return 1;
    }
    const std::size_t length = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead >= 0xF5 || text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U) {
            return 0;
        }
    }
    const auto second = static_cast<unsigned char>(text[1]);
    const bool c1 = lead == 0xC2 && second < 0xA0;
    const bool overlong = (lead == 0xE0 && second < 0xA0) || (lead == 0xF0 && second < 0x90);
    const bool surrogate = lead == 0xED && second >= 0xA0;
    const bool beyond = lead == 0xF4 && second >= 0x90;
    return c1 || overlong || surrogate || beyond ? 0 : length;
}

// Text from the command line as it may be shown on a terminal: a byte that would not show as a
// character of its own (and could drive the terminal) is shown as \xHH, a backslash as \\.
std::string shownSafely(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    while (!text.empty()) {
        const std::size_t length = printableSequence(text);
        if (length > 0 && text[0] != '\\') {
            shown += text.substr(0, length);
            text.remove_prefix(length);
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[0]);
        shown += byte == '\\' ? std::string("\\\\")
                              : std::string{'\\', 'x', kHex[byte >> 4U], kHex[byte & 0xFU]};
        text.remove_prefix(1);
    }
    return shown;
}

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() > tail.size() && text.substr(text.size() - tail.size()) == tail;
}

template <typename Choice, std::size_t N>
bool choose(const std::array<Named<Choice>, N>& table, std::string_view value, Choice& chosen) {
    const std::optional<Choice> choice = lookUp(table, value);
    chosen = choice.value_or(chosen);
    return choice.has_value();
}

bool fileEndingIn(std::string_view ending, std::string_view value, std::optional<std::string>& path) {
    if (!endsWith(value, ending)) {
        return false;
    }
    path = std::string(value);
    return true;
}

// An option of the command line alone; the run settings come from their shared table.
struct CommandLineOption {
    std::string_view name;
    std::string_view accepted;
    bool (*apply)(Options& options, std::string_view value);  // false when the value is refused
};

constexpr std::array<CommandLineOption, 5> kOptions{{
    {"--display", "auto, window, terminal or none",
     [](Options& options, std::string_view value) { return choose(kDisplays, value, options.display); }},
    {"--terminal", "auto, kitty, sixel or symbols",
     [](Options& options, std::string_view value) { return choose(kTerminals, value, options.terminal); }},
    {"--snapshot", "a file name ending in .png",
     [](Options& options, std::string_view value) {
         return fileEndingIn(".png", value, options.snapshotPath);
     }},
    {"--record", "a file name ending in .gif",
     [](Options& options, std::string_view value) {
         return fileEndingIn(".gif", value, options.recordPath);
     }},
    {"--window-id", kWindowIdAccepted,
     [](Options& options, std::string_view value) {
         options.saverWindowId = parseWindowId(value);
         return options.saverWindowId.has_value();
     }},
}};

constexpr std::string_view kLongOption = "--";

// How an option takes its value: its own entry, or a run setting's; nullopt for no option.
struct KnownOption {
    std::string_view accepted;
    std::function<bool(Options&, std::string_view)> apply;
};

std::optional<KnownOption> optionNamed(std::string_view name) {
    for (const CommandLineOption& option : kOptions) {
        if (option.name == name) {
            return KnownOption{option.accepted, option.apply};
        }
    }
    if (name.substr(0, kLongOption.size()) == kLongOption) {
        if (const RunSetting* setting = runSettingNamed(name.substr(kLongOption.size()))) {
            return KnownOption{setting->accepted, [setting](Options& options, std::string_view value) {
                                   return setting->apply(options, value);
                               }};
        }
    }
    return std::nullopt;
}

UsageError refuse(std::string_view option, std::string_view value, std::string_view accepted) {
    std::string message = "glimmer: ";
    if (value.empty()) {
        message += "option '" + shownSafely(option) + "' needs a value: " + std::string(accepted);
    } else {
        message += "bad value '" + shownSafely(value) + "' for " + std::string(option) + ": " +
                   std::string(accepted);
    }
    return UsageError{message};
}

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
        const std::optional<KnownOption> option = optionNamed(name);
        if (!option) {
            return UsageError{"glimmer: unknown option '" + shownSafely(argument) +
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
        if (!option->apply(options, value)) {
            return refuse(name, value, "expected " + std::string(option->accepted));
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
        return refuse("XSCREENSAVER_WINDOW", saverWindow, "expected " + std::string(kWindowIdAccepted));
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
