#pragma once
// The command line: which display shows the picture, and the knobs that make a run reproducible.

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ssh/ServeRequest.h"
#include "platform/terminal/TerminalChoice.h"
#include "services/RunSettings.h"

namespace glimmer {

enum class DisplayChoice { Auto, Window, Terminal, None };

// The run settings (--time, --passes, --pause) and what only the command line chooses.
struct Options : RunSettings {
    DisplayChoice display = DisplayChoice::Auto;
    TerminalChoice terminal = TerminalChoice::Auto;
    std::optional<std::string> snapshotPath;
    std::optional<std::string> recordPath;
    // A screen saver's window to draw into (--window-id, or XSCREENSAVER_WINDOW), or the screen's
    // root window (--root alone). The saver then owns the end of the run.
    std::optional<unsigned long> saverWindowId;
    bool intoRoot = false;
    bool fullscreen = false;
    // An SSH service on this address instead of a display here (--serve), with its host key in
    // this file (--host-key; default in the user's state directory), behind these load balancers
    // (--proxy-from).
    std::optional<ListenAddress> serve;
    std::optional<std::string> hostKeyPath;
    std::vector<std::string> proxyFrom;

    [[nodiscard]] bool asSaver() const { return intoRoot || saverWindowId.has_value(); }
};

enum class InfoRequest { Help, Version };

// What the command line asked for, or why it was refused (one line naming the option and what is
// accepted).
struct UsageError {
    std::string message;
};
using ParsedCommandLine = std::variant<Options, InfoRequest, UsageError>;

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The screen savers' convention: XSCREENSAVER_WINDOW (given here as `saverWindow`, nullptr when
// unset) names the window to draw into, whether --root came with it (xscreensaver) or not
// (xsecurelock starts its saver without arguments). --window-id wins over it, and a run asked for
// elsewhere (--display=terminal or none, --fullscreen) leaves it alone. A bad value is refused as
// an option is.
std::optional<UsageError> applySaverEnvironment(Options& options, const char* saverWindow);

// Every option as the help and the manual write it, in the help's order: "--display=auto|window|
// terminal|none", "--time HH:MM:SS[.CC]", "--root". All of them, the help and the parsing come from
// one table of options in Options.cpp and the run settings' own in services/RunSettings.cpp.
std::vector<std::string> listedOptions();

// Where the service keeps its host key unless told: $XDG_STATE_HOME/glimmer/host-key, else
// ~/.local/state/glimmer/host-key (a relative XDG_STATE_HOME counts as unset); nullopt without a
// home.
std::optional<std::string> defaultHostKeyPath(const char* stateHome, const char* home);

std::string helpText();
std::string versionText();

}  // namespace glimmer
