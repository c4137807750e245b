/*
 * Reads the command line by a table of rows, each holding an option's names, value form, help text
 * and the function that stores its value. parseCommandLine matches the arguments to rows in order,
 * applies them, and then checks that the options go together; it ends in filled options, a request
 * for help or version, or a usage error. The help text and the list of options come from the same
 * table, so a new row reaches them too. The saver's window from the environment, the default host
 * key path and the version text have functions of their own.
 */
#include "Options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "services/RunSettings.h"
#include "services/ShownText.h"

namespace glimmer {

namespace {

// Pairs a choice with its spelling on the command line; lookUp reads such tables, and joined
// writes them out for the help and for refusals.
template <typename Choice>
struct Named {
    std::string_view name;
    Choice choice;
};

// The order here is the order in which the help and a refusal list the names.
constexpr std::array<Named<DisplayChoice>, 4> kDisplays{{{"auto", DisplayChoice::Auto},
                                                         {"window", DisplayChoice::Window},
                                                         {"terminal", DisplayChoice::Terminal},
                                                         {"none", DisplayChoice::None}}};
// As the terminal's table of ways of drawing names them.
constexpr std::array<Named<TerminalChoice>, kTerminalChoices.size()> terminalNames() {
    // Sized and filled from kTerminalChoices at compile time, so a way of drawing added there can
    // be asked for by name without a change here.
    std::array<Named<TerminalChoice>, kTerminalChoices.size()> named{};
    for (std::size_t index = 0; index < named.size(); ++index) {
        named[index] = {kTerminalChoices[index].name, kTerminalChoices[index].choice};
    }
    return named;
}
constexpr auto kTerminals = terminalNames();

// The match is exact and minds case: neither Window nor win finds the window. The empty result is
// what makes choiceRow refuse a value.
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
// Used for --window-id and for XSCREENSAVER_WINDOW, so both refusals ask for the same thing.
constexpr std::string_view kWindowIdAccepted = "a window id, decimal or 0x hexadecimal";

// Takes the whole text or nothing. 0x1A loses its prefix and is read in base 16 as 26, the same id
// as a plain 26; a lone 0x, a sign, 0 and a number above the limit all give nullopt.
std::optional<unsigned long> parseWindowId(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    unsigned long id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id, base);
    // from_chars stops at the first character it cannot use and still reports success, so the end
    // is compared too; without that, 12abc would pass as 12.
    if (error != std::errc{} || end != text.data() + text.size() || id == 0 || id > kLargestWindowId) {
        return std::nullopt;
    }
    return id;
}

// The text must be longer than the tail, so a bare .png with nothing before it is refused. Case
// counts: tree.PNG does not end in .png.
bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() > tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A refused value leaves path as it was. An accepted one replaces what was there, so of two
// --snapshot options the last one holds.
bool fileEndingIn(std::string_view ending, std::string_view value, std::optional<std::string>& path) {
    if (!endsWith(value, ending)) {
        return false;
    }
    path = std::string(value);
    return true;
}

// What reading the command line has found so far.
struct Reading {
    Options options;
    std::optional<InfoRequest> request;  // --help or --version: what follows goes unread
};

// Screen savers start their hacks with X's single-dash spelling: -root, -window-id.
enum class Dashes { Two, OneOrTwo };

// One option of the command line: what it is called, what the help says of it and what it sets.
// An option without a metavar is a flag and takes no value.
struct OptionRow {
    // Includes the leading dashes, since rowNamed compares it with the argument as typed.
    std::string name;
    std::string_view shortName{};  // another spelling, left out of the help: -h
    Dashes dashes = Dashes::Two;
    std::string metavar{};    // the value as the help and the manual write it: FILE.png, auto|window
    char joiner = ' ';        // between the name and the metavar: '=' before a list of choices
    std::string_view help{};  // what the help says, its lines joined by '\n'
    std::string accepted{};   // what a refused value is told is expected
    // Called each time the option is met; for a flag the value is empty.
    std::function<bool(Reading& reading, std::string_view value)> apply{};  // false when refused
};

// Separators are chosen by position: ", " and " or " give "auto, window, terminal or none" for a
// refusal, and "|" for both gives the metavar. Index 0 is tested first, so a table of one name
// gets no separator.
template <typename Choice, std::size_t N>
std::string joined(const std::array<Named<Choice>, N>& table, std::string_view between,
                   std::string_view last) {
    std::string names;
    for (std::size_t i = 0; i < N; ++i) {
        names += i == 0 ? "" : i + 1 == N ? last : between;
        names += table[i].name;
    }
    return names;
}

// An option that picks one of a table's choices by its name: --display=window.
template <typename Choice, std::size_t N>
OptionRow choiceRow(std::string_view name, const std::array<Named<Choice>, N>& table, Choice Options::*chosen,
                    std::string_view help) {
    // The apply function refers to the table and does not copy it, so the table must outlive the
    // row, as the constants kDisplays and kTerminals do.
    return {.name = std::string(name),
            .metavar = joined(table, "|", "|"),
            .joiner = '=',
            .help = help,
            .accepted = joined(table, ", ", " or "),
            .apply = [&table, chosen](Reading& reading, std::string_view value) {
                const std::optional<Choice> choice = lookUp(table, value);
                // An unknown name keeps the choice already made; the false returned below then has
                // the value refused.
                reading.options.*chosen = choice.value_or(reading.options.*chosen);
                return choice.has_value();
            }};
}

// A knob that every way of starting a run shares, as the command line names it: --pause.
OptionRow settingRow(const RunSetting& setting) {
    // The dashes are put on here, as a setting's name comes without them. The apply function holds
    // the setting by reference, so what runSettings gives must outlive the rows.
    return {.name = "--" + std::string(setting.name),
            .metavar = std::string(setting.metavar),
            .help = setting.help,
            .accepted = std::string(setting.accepted),
            .apply = [&setting](Reading& reading, std::string_view value) {
                return setting.apply(reading.options, value);
            }};
}

// What a flag does: turn one of the options on, or ask for an answer instead of a run.
auto turnsOn(bool Options::*flag) {
    // The pointer to member is captured by value, which lets --root and --fullscreen share this
    // one function. It never refuses.
    return [flag](Reading& reading, std::string_view) {
        reading.options.*flag = true;
        return true;
    };
}

// A request set here ends the loop in parseCommandLine: with --help --bogus the unknown option is
// never looked at, while --bogus --help is still an error.
auto answers(InfoRequest request) {
    return [request](Reading& reading, std::string_view) {
        reading.request = request;
        return true;
    };
}

// Every option, in the order the help lists them.
std::vector<OptionRow> commandLineOptions() {
    // The rows are built anew on each call, so a pointer from rowNamed is good only as long as the
    // vector it was found in.
    std::vector<OptionRow> rows{
        choiceRow("--display", kDisplays, &Options::display,
                  "where to show the picture (default auto: a window on a desktop,\n"
                  "else the terminal; none draws into memory only)"),
        choiceRow("--terminal", kTerminals, &Options::terminal,
                  "how to draw in a terminal (default: ask the terminal)"),
    };
    // A setting added to runSettings is parsed and shown in the help through this loop, with no
    // row to write by hand.
    for (const RunSetting& setting : runSettings()) {
        rows.push_back(settingRow(setting));
    }
    rows.push_back({.name = "--snapshot",
                    .metavar = "FILE.png",
                    .help = "at the end, write the screen as a palette-indexed PNG",
                    .accepted = "a file name ending in .png",
                    .apply = [](Reading& reading, std::string_view value) {
                        return fileEndingIn(".png", value, reading.options.snapshotPath);
                    }});
    rows.push_back({.name = "--record",
                    .metavar = "FILE.gif",
                    .help = "write the animation as an animated GIF",
                    .accepted = "a file name ending in .gif",
                    .apply = [](Reading& reading, std::string_view value) {
                        return fileEndingIn(".gif", value, reading.options.recordPath);
                    }});
    rows.push_back({.name = "--fullscreen",
                    .help = "open the window over the whole screen (Alt+Enter or F11 toggles)",
                    .apply = turnsOn(&Options::fullscreen)});
    rows.push_back({.name = "--root",
                    .dashes = Dashes::OneOrTwo,
                    .help = "as a screen saver hack: draw into the saver's window\n"
                            "(XSCREENSAVER_WINDOW), else the root window, until killed",
                    .apply = turnsOn(&Options::intoRoot)});
    rows.push_back({.name = "--window-id",
                    .dashes = Dashes::OneOrTwo,
                    .metavar = "ID",
                    .help = "as a screen saver hack: draw into the X window ID (decimal\n"
                            "or 0x hex) until killed",
                    .accepted = std::string(kWindowIdAccepted),
                    .apply = [](Reading& reading, std::string_view value) {
                        // A refused id also clears an earlier good one, but the refusal ends the
                        // parsing, so those options are never returned.
                        reading.options.saverWindowId = parseWindowId(value);
                        return reading.options.saverWindowId.has_value();
                    }});
    rows.push_back({.name = "--serve",
                    .metavar = "[ADDRESS:]PORT",
                    .help = "show the picture to everyone who connects by ssh to this port\n"
                            "(address 127.0.0.1 unless given), until ended",
                    .accepted = std::string(kListenAccepted),
                    .apply = [](Reading& reading, std::string_view value) {
                        reading.options.serve = parseListenAddress(value);
                        return reading.options.serve.has_value();
                    }});
    rows.push_back({.name = "--host-key",
                    .metavar = "FILE",
                    .help = "the service's ed25519 host key, made there on the first start\n"
                            "(default $XDG_STATE_HOME/glimmer/host-key)",
                    .accepted = "a file name",
                    .apply = [](Reading& reading, std::string_view value) {
                        // The name is taken as it stands, with no look at the file. An empty value
                        // has already been turned away in parseCommandLine.
                        reading.options.hostKeyPath = std::string(value);
                        return !value.empty();
                    }});
    rows.push_back({.name = "--proxy-from",
                    .metavar = "ADDRESS[,...]",
                    .help = "connections from this load balancer begin with a PROXY protocol\n"
                            "v2 header naming the client (several: commas, or the option again)",
                    .accepted = std::string(kProxyFromAccepted),
                    .apply = [](Reading& reading, std::string_view value) {
                        // The list is handed over with the addresses of an earlier --proxy-from
                        // still in it, unlike the rows that store a single value.
                        return addProxySources(value, reading.options.proxyFrom);
                    }});
    rows.push_back({.name = "--help",
                    .shortName = "-h",
                    .help = "show this help and exit",
                    .apply = answers(InfoRequest::Help)});
    rows.push_back(
        {.name = "--version", .help = "show the version and exit", .apply = answers(InfoRequest::Version)});
    return rows;
}

// Gives "--snapshot FILE.png", "--display=auto|window|terminal|none" or plain "--root". The joiner
// is for show only: the parser takes a value after '=' or from the next argument for either kind.
std::string spelled(const OptionRow& row) {
    return row.metavar.empty() ? row.name : row.name + row.joiner + row.metavar;
}

// The row an argument names (the part before any '='), nullptr for none.
const OptionRow* rowNamed(const std::vector<OptionRow>& rows, std::string_view name) {
    for (const OptionRow& row : rows) {
        // Only whole names match, so --snap finds nothing. The test for an empty short name keeps
        // an empty argument from matching the first row that has none.
        if (name == row.name || (!row.shortName.empty() && name == row.shortName)) {
            return &row;
        }
    }
    return nullptr;
}

// The argument with a saver's single dash read as the two the help writes: -root is --root.
std::string withTwoDashes(const std::vector<OptionRow>& rows, std::string_view argument) {
    // One dash is put in front, and the result is kept only if it names a row that allows the
    // short form. So -window-id=0x2a becomes --window-id=0x2a, while -display stays as typed
    // because its row wants two dashes, and --root stays because ---root names nothing.
    std::string doubled = "-" + std::string(argument);
    const OptionRow* row = rowNamed(rows, std::string_view(doubled).substr(0, doubled.find('=')));
    return row != nullptr && row->dashes == Dashes::OneOrTwo ? doubled : std::string(argument);
}

// An option's value: after its '=', else the next argument, which it then uses up.
std::string_view valueGiven(const std::vector<std::string>& arguments, std::size_t& at,
                            std::string_view argument) {
    // The first '=' splits, so a value may hold more of them: --snapshot=a=b.png gives a=b.png and
    // leaves at alone. For --snapshot a.png, at moves onto the second argument, which keeps the
    // caller's loop from reading it as an option. That argument is taken even if it begins with a
    // dash; when there is none, the empty view tells the caller so.
    const std::size_t equals = argument.find('=');
    if (equals != std::string_view::npos) {
        return argument.substr(equals + 1);
    }
    return at + 1 < arguments.size() ? std::string_view(arguments[++at]) : std::string_view{};
}

// An empty value is worded as a missing one, else the value is quoted: --snapshot tree.jpg gives
// "bad value 'tree.jpg' for --snapshot: expected a file name ending in .png". Text the user typed
// passes through shownSafely before it is printed.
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

// Looks at the finished options, so their order on the line does not matter: --host-key may come
// before --serve. Only the first broken rule is reported.
std::optional<UsageError> checkCombination(const Options& options) {
    if (options.hostKeyPath && !options.serve) {
        return UsageError{"glimmer: --host-key is the service's key: it goes with --serve only"};
    }
    if (!options.proxyFrom.empty() && !options.serve) {
        return UsageError{
            "glimmer: --proxy-from names the service's load balancers: it goes with --serve only"};
    }
    // --terminal is not among the conflicts, because the service is opened with that choice. A
    // written --display=auto passes as well, since only a display other than auto counts.
    if (options.serve &&
        (options.asSaver() || options.fullscreen || options.display != DisplayChoice::Auto)) {
        return UsageError{
            "glimmer: --serve shows the picture to its viewers only, not with --display, --root, --window-id "
            "or "
            "--fullscreen"};
    }
    // Auto is let through because for a saver it tries the window and nothing else.
    if (options.asSaver() && options.display != DisplayChoice::Auto &&
        options.display != DisplayChoice::Window) {
        return UsageError{
            "glimmer: --root and --window-id draw into a window: they go with --display=window only"};
    }
    if (options.asSaver() && options.fullscreen) {
        return UsageError{
            "glimmer: --fullscreen is for a window of glimmer's own, not with --root or --window-id"};
    }
    return std::nullopt;
}

}  // namespace

// Stops at the first argument it cannot accept, so at most one error is reported, and no options
// are returned beside it.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    const std::vector<OptionRow> rows = commandLineOptions();
    Reading reading;
    for (std::size_t i = 0; i < arguments.size() && !reading.request; ++i) {
        // Kept in a named string because argument, and a value cut from it after '=', are views
        // into this text.
        const std::string argumentText = withTwoDashes(rows, arguments[i]);
        const std::string_view argument = argumentText;
        const std::size_t equals = argument.find('=');
        // Without an '=' the position is npos, and the substring is then the whole argument.
        const OptionRow* row = rowNamed(rows, argument.substr(0, equals));
        // A flag takes no value, not even after '='.
        if (row == nullptr || (row->metavar.empty() && equals != std::string_view::npos)) {
            return UsageError{"glimmer: unknown option '" + shownSafely(argument) +
                              "' (try --help for the options accepted)"};
        }
        const bool takesValue = !row->metavar.empty();
        const std::string_view value = takesValue ? valueGiven(arguments, i, argument) : std::string_view{};
        // Catches both a value left off at the end of the line and an empty one, as in
        // --snapshot=, so a row that takes a value never has to apply an empty one.
        if (takesValue && value.empty()) {
            return refuse(row->name, "", "see --help");
        }
        if (!row->apply(reading, value)) {
            return refuse(row->name, value, "expected " + row->accepted);
        }
    }
    // Comes before the check of combinations, so --host-key FILE --help shows the help instead of
    // complaining that --serve is missing.
    if (reading.request) {
        return *reading.request;
    }
    if (auto error = checkCombination(reading.options)) {
        return std::move(*error);
    }
    // A member of a local is not moved from on its own when returned, so without std::move the
    // options would be copied.
    return std::move(reading.options);
}

// The environment only fills a gap: an id from the command line, a display other than auto or
// window, or --fullscreen keeps the variable from being read. Unset or empty is no error, but a
// value that is no window id is refused like a bad option. It counts whether or not --root was
// given.
std::optional<UsageError> applySaverEnvironment(Options& options, const char* saverWindow) {
    const bool windowAskedFor =
        options.display == DisplayChoice::Auto || options.display == DisplayChoice::Window;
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

// Holds each option's name and value form in the help's order, such as "--record FILE.gif"; the
// short spelling -h is not among them.
std::vector<std::string> listedOptions() {
    std::vector<std::string> listed;
    for (const OptionRow& row : commandLineOptions()) {
        listed.push_back(spelled(row));
    }
    return listed;
}

// A relative state directory is passed over, as the XDG rules ask: with "state" and a home of
// /home/me the path is /home/me/.local/state/glimmer/host-key. With no usable value in either, the
// nullopt has the caller ask for --host-key.
std::optional<std::string> defaultHostKeyPath(const char* stateHome, const char* home) {
    if (stateHome != nullptr && stateHome[0] == '/') {
        return std::string(stateHome) + "/glimmer/host-key";
    }
    if (home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.local/state/glimmer/host-key";
    }
    return std::nullopt;
}

std::string helpText() {
    constexpr std::size_t kIndent = 2;
    // With the indent of 2, a spelling of up to 20 characters fits and still has a space after it.
    // "--snapshot FILE.png" makes 21 with the indent and shares its line; "--serve [ADDRESS:]PORT"
    // makes 24 and gets a line of its own.
    constexpr std::size_t kDescriptionColumn = 23;
    std::string help =
        "Usage: glimmer [OPTION]...\n"
        "A decorated Christmas tree on a 640 x 350 sixteen-colour screen, twinkling until Space is pressed.\n"
        "\n";
    for (const OptionRow& row : commandLineOptions()) {
        std::string line = std::string(kIndent, ' ') + spelled(row);
        // A spelling that reaches the descriptions' column has its description on the next line.
        if (line.size() >= kDescriptionColumn) {
            help += line + '\n';
            line.clear();
        }
        for (std::string_view description = row.help; !description.empty();) {
            const std::size_t end = std::min(description.find('\n'), description.size());
            // On the first pass this pads the spelling out to the column; after that the line is
            // empty and becomes pure indentation, so the further lines of a description stand
            // under its first.
            line.resize(kDescriptionColumn, ' ');
            help += line + std::string(description.substr(0, end)) + '\n';
            line.clear();
            // The extra 1 steps over the newline. The last line has none, and the minimum keeps
            // the step within the view, which ends up empty and ends the loop.
            description.remove_prefix(std::min(end + 1, description.size()));
        }
    }
    return help +
           "\n"
           "Keys: Space ends the program after the current pass; every other key is ignored.\n"
           "Exit status: 0 whenever the program ends, a reported run-time error included; 1 when a\n"
           "--snapshot or --record file cannot be written or the machine refuses what the run needs;\n"
           "2 for a bad option; 255 after a low-level failure.\n";
}

// The version, and the displays this build holds (a packager may leave the window or the terminal
// out).
std::string versionText() {
    // Each display goes into one of two lists by its build flag. With the terminal left out, the
    // second line reads "displays: window, headless (this build is without: terminal)". Headless
    // is added without a test, since it is part of the program and no module.
    std::string displays;
    std::string lacking;
    for (const auto& [name, built] :
         {std::pair{"window", GLIMMER_WITH_WINDOW != 0}, std::pair{"terminal", GLIMMER_WITH_TERMINAL != 0}}) {
        std::string& list = built ? displays : lacking;
        list += (list.empty() ? "" : ", ") + std::string(name);
    }
    displays += (displays.empty() ? "" : ", ") + std::string("headless");
    return "glimmer " GLIMMER_VERSION "\ndisplays: " + displays +
           (lacking.empty() ? "" : " (this build is without: " + lacking + ")") + "\n";
}

}  // namespace glimmer
