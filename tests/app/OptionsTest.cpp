/*
 * Checks how an argument list becomes a usage error, an information request or a filled set of
 * options, and how the service and the screen saver take their settings from text and the
 * environment. Nearly every test starts at parseCommandLine, which returns a variant, and settles
 * which alternative it holds before looking inside. Refusals, service addresses and saver
 * conventions are tables of cases, each run by one parameterised test. Two tests go past parsing:
 * one writes a service request as text and reads it back, the other takes the help text apart and
 * compares it with the list of options.
 */
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "app/Options.h"
#include "support/CaseName.h"

namespace glimmer {
namespace {

// A command line that must be refused, with a piece of text its message has to contain. The text
// is either the offending option or value, or the part that tells the user what is accepted.
struct RefusedCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* mentions;  // the message names the option or value
};

class RefusedOptions : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedOptions, GetOneLineNamingWhatWasWrong) {
    const ParsedCommandLine parsed = parseCommandLine(GetParam().arguments);
    // get_if gives null when the parser accepted the line or answered with information, so the
    // fatal assertion has to stand before the message is read.
    const auto* error = std::get_if<UsageError>(&parsed);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->message.find(GetParam().mentions), std::string::npos) << error->message;
    EXPECT_EQ(error->message.find('\n'), std::string::npos) << "one line";
}

// Several cases sit just past a limit: 60001 for a pause of at most 60000, 65536 for a port, 24
// for an hour. Others are sound options in a bad combination, such as --host-key without --serve.
// The single-dash saver spelling is reported in its double-dash form, so -root=1 is quoted as
// '--root=1', while -h=all is quoted as typed. GoogleTest wants unique case names of letters,
// digits and underscores from a name generator.
INSTANTIATE_TEST_SUITE_P(
    Options, RefusedOptions,
    testing::Values(RefusedCase{"unknown", {"--colour"}, "--colour"},
                    RefusedCase{"positional", {"tree"}, "tree"},
                    RefusedCase{"badDisplay", {"--display=tv"}, "auto, window, terminal or none"},
                    RefusedCase{"badTerminal", {"--terminal", "ascii"}, "kitty, sixel or symbols"},
                    RefusedCase{"hourTooBig", {"--time", "24:00:00.00"}, "24:00:00.00"},
                    RefusedCase{"timeWithoutSeconds", {"--time", "12:34"}, "HH:MM:SS.CC"},
                    RefusedCase{"timeOneDigitHundredths", {"--time", "12:34:56.7"}, "12:34:56.7"},
                    RefusedCase{"negativePasses", {"--passes", "-1"}, "-1"},
                    RefusedCase{"passesNotANumber", {"--passes", "3x"}, "3x"},
                    RefusedCase{"pauseTooLong", {"--pause=60001"}, "0 to 60000"},
                    RefusedCase{"missingValue", {"--pause"}, "--pause"},
                    RefusedCase{"emptyValue", {"--snapshot="}, "--snapshot"},
                    RefusedCase{"snapshotNotPng", {"--snapshot", "tree.gif"}, ".png"},
                    RefusedCase{"windowIdZero", {"--window-id", "0"}, "window id"},
                    RefusedCase{"windowIdNotANumber", {"-window-id", "0xg1"}, "0xg1"},
                    RefusedCase{"windowIdTooLarge", {"--window-id=0x20000000"}, "0x20000000"},
                    RefusedCase{"saverInTheTerminal", {"--root", "--display=terminal"}, "--display=window"},
                    RefusedCase{"saverFullscreen", {"-root", "--fullscreen"}, "--fullscreen"},
                    RefusedCase{"flagGivenAValue", {"--fullscreen=yes"}, "'--fullscreen=yes'"},
                    RefusedCase{"saversFlagGivenAValue", {"-root=1"}, "'--root=1'"},
                    RefusedCase{"helpGivenAValue", {"-h=all"}, "'-h=all'"},
                    RefusedCase{"servePortTooLarge", {"--serve", "65536"}, "65536"},
                    RefusedCase{"serveAddressByName", {"--serve", "localhost:2222"}, "IPv4 address"},
                    RefusedCase{"serveNoPort", {"--serve=127.0.0.1:"}, "127.0.0.1:"},
                    RefusedCase{"serveSignedPort", {"--serve=+22"}, "+22"},
                    RefusedCase{"hostKeyWithoutServe", {"--host-key", "key"}, "--serve"},
                    RefusedCase{"serveInAWindow", {"--serve", "2222", "--display=window"}, "--display"},
                    RefusedCase{"proxyFromWithoutServe", {"--proxy-from", "10.0.0.1"}, "--serve"},
                    RefusedCase{"proxyFromByName", {"--serve", "22", "--proxy-from", "balancer"}, "IPv4"},
                    RefusedCase{
                        "proxyFromEmptyInList", {"--serve", "22", "--proxy-from=10.0.0.1,"}, "10.0.0.1,"},
                    RefusedCase{"proxyFromIpv6", {"--serve", "22", "--proxy-from", "::1"}, "::1"}),
    test::CaseName{});

TEST(Options, ReproducibleRunIsUnderstood) {
    // Mixes both ways of giving a value, after an equals sign and as the next argument, so that
    // one line covers the two.
    const ParsedCommandLine parsed = parseCommandLine({"--display=none", "--time", "12:34:56.78", "--passes",
                                                       "3", "--pause", "0", "--snapshot", "out.png"});
    const auto* options = std::get_if<Options>(&parsed);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->display, DisplayChoice::None);
    // An empty optional must not be dereferenced, hence a fatal check before the four parts of the
    // time are read.
    ASSERT_TRUE(options->time);
    EXPECT_EQ(options->time->hours, 12);
    EXPECT_EQ(options->time->minutes, 34);
    EXPECT_EQ(options->time->seconds, 56);
    EXPECT_EQ(options->time->hundredths, 78);
    EXPECT_EQ(options->passes, 3);
    EXPECT_EQ(options->pause.count(), 0);
    EXPECT_EQ(options->snapshotPath, "out.png");
}

// The hundredths may be left out, as the help and the manual say: they are then 0.
struct ServeCase {
    const char* name;
    std::vector<std::string> arguments;
    // Plain text, not a ListenAddress: gcc 12 at -O2 takes the string in one of those, made in a
    // table of cases, for uninitialised.
    const char* address;
    // 0 is a valid port here and has to come through unchanged, although 0 is refused as a window
    // id.
    int port;
    std::optional<std::string> hostKey;
};

class ServeOptions : public testing::TestWithParam<ServeCase> {};

TEST_P(ServeOptions, NameTheAddressAndTheKey) {
    const ParsedCommandLine parsed = parseCommandLine(GetParam().arguments);
    const auto* options = std::get_if<Options>(&parsed);
    ASSERT_NE(options, nullptr);
    // Without this the next lines would read through an empty optional if --serve had been
    // accepted but not stored.
    ASSERT_TRUE(options->serve.has_value());
    EXPECT_EQ(options->serve->address, GetParam().address);
    EXPECT_EQ(options->serve->port, GetParam().port);
    // Without --host-key the parsed path stays empty; no default is filled in while parsing. The
    // default place comes from defaultHostKeyPath, which has a test of its own.
    EXPECT_EQ(options->hostKeyPath, GetParam().hostKey);
}

INSTANTIATE_TEST_SUITE_P(
    Options, ServeOptions,
    testing::Values(
        ServeCase{"portAloneIsLoopback", {"--serve", "2222"}, "127.0.0.1", 2222, std::nullopt},
        ServeCase{"anyAddress", {"--serve=0.0.0.0:22"}, "0.0.0.0", 22, std::nullopt},
        ServeCase{"systemChoosesThePort", {"--serve", "127.0.0.1:0"}, "127.0.0.1", 0, std::nullopt},
        ServeCase{
            "withItsKey", {"--serve", "2222", "--host-key", "/srv/key"}, "127.0.0.1", 2222, "/srv/key"}),
    test::CaseName{});

// Balancers come as a list, the option again or both; the service's module reads back the list
// the program wrote, and refuses a list that is not one.
TEST(Options, ProxyFromNamesEveryBalancerAndCrossesIntoTheService) {
    const ParsedCommandLine parsed =
        parseCommandLine({"--serve", "2222", "--proxy-from", "10.0.0.1,192.168.1.20", "--proxy-from=10.0.0.2",
                          "--host-key", "k"});
    const auto* options = std::get_if<Options>(&parsed);
    ASSERT_NE(options, nullptr);
    // The first option gives two addresses and the second adds one behind them. A later option
    // extends the list instead of replacing it, and the order is the order of the command line.
    const std::vector<std::string> balancers{"10.0.0.1", "192.168.1.20", "10.0.0.2"};
    EXPECT_EQ(options->proxyFrom, balancers);

    const ServeRequest request{*options->serve, "k", TerminalChoice::Auto, options->proxyFrom};
    std::string whyNot;
    // A round trip through the text form: what serveModuleOptions writes, readServeModuleOptions
    // must understand. On a refusal the result is empty and whyNot holds the reason.
    const std::optional<ServeRequest> crossed = readServeModuleOptions(serveModuleOptions(request), whyNot);
    ASSERT_TRUE(crossed) << whyNot;
    EXPECT_EQ(crossed->proxyFrom, balancers);
    EXPECT_FALSE(readServeModuleOptions("host-key=k\nproxy-from=10.0.0.1,x\n", whyNot));
    EXPECT_NE(whyNot.find("proxy-from=10.0.0.1,x"), std::string::npos) << whyNot;
    // A request without balancers must also survive the round trip and come back with an empty
    // list, not with a refusal or an empty entry.
    const std::optional<ServeRequest> alone =
        readServeModuleOptions(serveModuleOptions({{}, "k", {}, {}}), whyNot);
    ASSERT_TRUE(alone) << whyNot;
    EXPECT_TRUE(alone->proxyFrom.empty());
}

// The first argument is the state directory, the second the home directory. A state directory
// counts only when it is an absolute path; a relative or null one falls back to .local/state under
// the home directory. With no home either, whether null or empty, there is no default path at all.
TEST(Options, TheServiceKeepsItsKeyInTheStateDirectory) {
    EXPECT_EQ(defaultHostKeyPath("/state", "/home/a"), "/state/glimmer/host-key");
    EXPECT_EQ(defaultHostKeyPath("relative", "/home/a"), "/home/a/.local/state/glimmer/host-key");
    EXPECT_EQ(defaultHostKeyPath(nullptr, "/home/a"), "/home/a/.local/state/glimmer/host-key");
    EXPECT_EQ(defaultHostKeyPath(nullptr, ""), std::nullopt);
    EXPECT_EQ(defaultHostKeyPath(nullptr, nullptr), std::nullopt);
}

TEST(Options, TimeWithoutHundredthsHasNone) {
    // The leading zeros must not turn the numbers into octal: 09 has to be read as nine.
    const ParsedCommandLine parsed = parseCommandLine({"--time=07:08:09"});
    const auto* options = std::get_if<Options>(&parsed);
    ASSERT_NE(options, nullptr);
    ASSERT_TRUE(options->time);
    EXPECT_EQ(options->time->seconds, 9);
    EXPECT_EQ(options->time->hundredths, 0);
}

TEST(Options, DefaultsAndInformation) {
    const ParsedCommandLine none = parseCommandLine({});
    const auto* options = std::get_if<Options>(&none);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->display, DisplayChoice::Auto);
    EXPECT_EQ(options->pause.count(), 250);
    // Unset is not the same as 0: a count of 0 is a valid request, so the absence of a limit needs
    // its own state.
    EXPECT_FALSE(options->passes);

    // std::get throws when the variant holds something else, which fails the test. Help is
    // answered after a valid option, and -h also wins over the unknown --colour behind it, which
    // alone would be refused.
    EXPECT_EQ(std::get<InfoRequest>(parseCommandLine({"--pause", "9", "--help"})), InfoRequest::Help);
    EXPECT_EQ(std::get<InfoRequest>(parseCommandLine({"-h", "--colour"})), InfoRequest::Help);
    EXPECT_EQ(std::get<InfoRequest>(parseCommandLine({"--version", "--root", "--display=none"})),
              InfoRequest::Version);
}

// Each option starts a line of its own, in the table's order, and every description starts in one
// column: beside a short spelling, or on the next line after a long one.
TEST(Options, HelpListsEveryOptionWithItsDescriptionInOneColumn) {
    // Counted from 0, so a description begins at the 24th character of its line.
    constexpr std::size_t kColumn = 23;
    std::istringstream help(helpText());
    std::vector<std::string> listed;
    bool descriptionDue = false;
    for (std::string line; std::getline(help, line);) {
        // True when position 22 is blank and position 23 is not, which means a description starts
        // exactly in the column. A long spelling that runs over the column leaves this false.
        const bool describedBeside =
            line.size() > kColumn && line[kColumn - 1] == ' ' && line[kColumn] != ' ';
        if (line.rfind("  -", 0) == 0) {
            // A new option while the last one still waits for its description is an error.
            // listed.back() is safe to read, because the flag is set only after an option was
            // pushed.
            EXPECT_FALSE(descriptionDue) << listed.back() << " has no description";
            // Skips the two leading blanks. With a description beside it the spelling is cut to
            // the 21 characters from position 2 to 22, otherwise the rest of the line is taken.
            std::string spelled = line.substr(2, describedBeside ? kColumn - 2 : std::string::npos);
            // Removes the padding before the column. The spelling starts with a dash, so a
            // character other than a blank is always found.
            spelled.erase(spelled.find_last_not_of(' ') + 1);
            listed.push_back(spelled);
            descriptionDue = !describedBeside;
        } else if (line.rfind("  ", 0) == 0) {
            // An indented line that is no option continues or begins a description, so its text
            // has to start in the column.
            EXPECT_EQ(line.find_first_not_of(' '), kColumn) << line;
            descriptionDue = false;
        }
    }
    // Catches a missing description of the last option, which no following option would reveal
    // inside the loop.
    EXPECT_FALSE(descriptionDue);
    EXPECT_EQ(listed, listedOptions());
}

struct SaverCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* saverWindow;  // XSCREENSAVER_WINDOW, nullptr when unset
    bool intoRoot;
    std::optional<unsigned long> windowId;
};

class SaverConventions : public testing::TestWithParam<SaverCase> {};

TEST_P(SaverConventions, NameTheWindowToDrawInto) {
    // Not const, unlike in the other tests, because applySaverEnvironment works on the parsed
    // options themselves and the checks below read them afterwards.
    ParsedCommandLine parsed = parseCommandLine(GetParam().arguments);
    auto* options = std::get_if<Options>(&parsed);
    ASSERT_NE(options, nullptr);
    // An empty result means no complaint, the reverse of parsing, where an error is one of the
    // variant's alternatives.
    EXPECT_EQ(applySaverEnvironment(*options, GetParam().saverWindow), std::nullopt);
    EXPECT_EQ(options->intoRoot, GetParam().intoRoot);
    EXPECT_EQ(options->saverWindowId, GetParam().windowId);
}

// Hexadecimal and decimal are both read: 4194312 is 0x400008. A window given by option wins over
// the environment, and with no options at all the environment alone names the window. Asking for
// the terminal or for fullscreen leaves the variable aside, and an empty variable counts as unset.
INSTANTIATE_TEST_SUITE_P(
    Options, SaverConventions,
    testing::Values(
        SaverCase{"rootAlone", {"--root"}, nullptr, true, std::nullopt},
        SaverCase{"singleDashRootTakesTheSaversWindow", {"-root"}, "0x400008", true, 0x400008UL},
        SaverCase{"decimalSaversWindow", {"--root"}, "4194312", true, 4194312UL},
        SaverCase{
            "windowIdWinsOverTheEnvironment", {"-window-id", "0x1a00003"}, "0x400008", false, 0x1a00003UL},
        SaverCase{"environmentAloneAsXsecurelockStartsASaver", {}, "0x400008", false, 0x400008UL},
        SaverCase{
            "environmentLeftAloneForTheTerminal", {"--display=terminal"}, "0x400008", false, std::nullopt},
        SaverCase{"environmentLeftAloneForFullscreen", {"--fullscreen"}, "0x400008", false, std::nullopt},
        SaverCase{"emptyEnvironment", {"--root"}, "", true, std::nullopt}),
    test::CaseName{});

TEST(Options, ABadSaverWindowIsRefusedByName) {
    ParsedCommandLine parsed = parseCommandLine({"--root"});
    auto& options = std::get<Options>(parsed);
    // The command line itself is fine, so the message must name the variable; otherwise the user
    // would look for the mistake among the options.
    const auto error = applySaverEnvironment(options, "window");
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find("XSCREENSAVER_WINDOW"), std::string::npos) << error->message;
}

TEST(Options, FullscreenIsAWindowOfItsOwn) {
    const ParsedCommandLine parsed = parseCommandLine({"--fullscreen"});
    const auto* options = std::get_if<Options>(&parsed);
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(options->fullscreen);
    // Fullscreen must not count as running as a saver, which agrees with the refusal of -root
    // together with --fullscreen.
    EXPECT_FALSE(options->asSaver());
}

}  // namespace
}  // namespace glimmer
