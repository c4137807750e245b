// The program refuses a display module that is not one of its own, saying which file it is; a
// module's options cross as text that the module reads back to what the program asked, or refuses;
// and across the boundary the program exports of its own exactly what the modules call, the
// modules their entry alone.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "platform/DisplayModule.h"
#include "platform/terminal/TerminalChoice.h"
#include "platform/window/WindowRequest.h"
#include "support/CaseName.h"
#include "support/ShellWord.h"
#include "support/TemporaryDirectory.h"

namespace glimmer {
namespace {

struct ModuleCase {
    const char* name;
    const char* module;         // the file put beside the program as its terminal module; empty: text
    std::size_t keptBytes = 0;  // the module cut short to this many bytes; 0: whole
    std::string says = ": ";    // what the refusal says after the module's path
    std::string alsoSays{};     // and further on, if anything
};

class RefusedModule : public testing::TestWithParam<ModuleCase> {};

TEST_P(RefusedModule, IsNamedAndNothingIsShown) {
    const ModuleCase& c = GetParam();
    test::TemporaryDirectory scratch;
    const std::filesystem::path program = scratch.path() / "glimmer";
    std::filesystem::copy_file(GLIMMER_BINARY, program);
    const std::filesystem::path module = scratch.path() / "glimmer-terminal.so";
    if (std::string(c.module).empty()) {
        test::writeFileBytes(module, "glimmer terminal display, version 0\n");
    } else if (c.keptBytes != 0) {
        test::writeFileBytes(module, test::fileBytes(c.module).substr(0, c.keptBytes));
    } else {
        std::filesystem::copy_file(c.module, module);
    }
    const std::filesystem::path errors = scratch.path() / "errors";
    const std::string command = "setsid -w " + test::shellWord(program.string()) +
                                " --display=terminal < /dev/null > /dev/null 2> " +
                                test::shellWord(errors.string());
    const int status = std::system(command.c_str());

    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "no display: the report and the end";
    const std::string said = test::fileBytes(errors);
    EXPECT_NE(said.find(module.string() + c.says), std::string::npos) << said;
    EXPECT_NE(said.find(c.alsoSays), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Modules, RefusedModule,
    ::testing::Values(ModuleCase{"NoModuleAtAll", ""},
                      // A copy broken off while it was written, or a disk that filled up.
                      ModuleCase{"CutShort", GLIMMER_TERMINAL_MODULE, 4096, ": it is cut short (4096 bytes"},
                      ModuleCase{"HeaderOnly", GLIMMER_TERMINAL_MODULE, 100, ": it is cut short (100 bytes"},
                      ModuleCase{"NoEntry", GLIMMER_MODULE_WITHOUT_ENTRY, 0,
                                 " is no glimmer display module (it has no glimmerDisplayModule)"},
                      ModuleCase{"AnotherVersion", GLIMMER_MODULE_OF_ANOTHER_VERSION, 0,
                                 " is a display module for another version of glimmer (interface " +
                                     std::to_string(kGlimmerDisplayAbiVersion + 998) +
                                     ", this program needs " + std::to_string(kGlimmerDisplayAbiVersion) +
                                     ")"},
                      // Of this interface, but calling a core of other layouts.
                      ModuleCase{"AnotherBuild", GLIMMER_MODULE_OF_ANOTHER_BUILD, 0,
                                 " is a display module of another build of glimmer (build 0123456789abcdef, "
                                 "this program is build "},
                      // Built against a core whose functions this program does not have.
                      ModuleCase{"CallingAnotherCore", GLIMMER_MODULE_CALLING_ANOTHER_CORE, 0, ": ",
                                 "undefined symbol: _ZN7glimmer15drawStaticSceneEi (it calls a core this "
                                 "program does not have: it is of another build of glimmer)"}),
    test::CaseName{});

// What the program writes for a module is what the module reads back.
TEST(ModuleOptions, ReadBackAsWritten) {
    for (const NamedTerminalChoice& named : kTerminalChoices) {
        std::string whyNot;
        EXPECT_EQ(readTerminalModuleOptions(terminalModuleOptions(named.choice), whyNot), named.choice)
            << named.name << ": " << whyNot;
    }
    const WindowRequest windows[] = {{},
                                     {true, false, 0},
                                     {false, true, 0},
                                     {false, true, 0x1},
                                     {false, false, 0x4000A7},
                                     {false, false, ~0UL}};
    for (const WindowRequest& asked : windows) {
        std::string whyNot;
        const std::optional<WindowRequest> read = readWindowModuleOptions(windowModuleOptions(asked), whyNot);
        ASSERT_TRUE(read) << windowModuleOptions(asked) << whyNot;
        EXPECT_EQ(read->fullscreen, asked.fullscreen);
        EXPECT_EQ(read->intoRoot, asked.intoRoot);
        EXPECT_EQ(read->saverWindowId, asked.saverWindowId) << windowModuleOptions(asked);
    }
}

struct RefusedOptionCase {
    const char* name;
    const char* text;  // given to the window's module, or with "terminal" to the terminal's
    const char* says;
};

class RefusedOption : public testing::TestWithParam<RefusedOptionCase> {};

TEST_P(RefusedOption, IsNamedWithWhatIsAccepted) {
    const RefusedOptionCase& c = GetParam();
    std::string whyNot;
    const bool read = std::string(c.text).rfind("terminal", 0) == 0
                          ? readTerminalModuleOptions(c.text, whyNot).has_value()
                          : readWindowModuleOptions(c.text, whyNot).has_value();
    EXPECT_FALSE(read) << c.text;
    EXPECT_EQ(whyNot, c.says);
}

INSTANTIATE_TEST_SUITE_P(
    Modules, RefusedOption,
    ::testing::Values(
        RefusedOptionCase{"UnknownName", "fullscreen=1\nterminal=sixel\n",
                          "the window display has no option \"terminal\""},
        RefusedOptionCase{"OtherDisplaysName", "terminal=sixel\nroot=1\n",
                          "the terminal display has no option \"root\""},
        RefusedOptionCase{"NoValue", "fullscreen\n", "the window display's option fullscreen has no value"},
        RefusedOptionCase{"GivenTwice", "root=1\nroot=0\n",
                          "the window display's option root is given twice"},
        RefusedOptionCase{"BadSwitch", "fullscreen=yes\n",
                          "the window display's option fullscreen=yes is not 0 or 1"},
        RefusedOptionCase{
            "DecimalWindowId", "window-id=4194311\n",
            "the window display's option window-id=4194311 is not an X window id in hexadecimal "
            "(0x...), not 0"},
        RefusedOptionCase{"ZeroWindowId", "window-id=0x0\n",
                          "the window display's option window-id=0x0 is not an X window id in hexadecimal "
                          "(0x...), not 0"},
        RefusedOptionCase{
            "WindowIdTooLong", "window-id=0x10000000000000000\n",
            "the window display's option window-id=0x10000000000000000 is not an X window id in "
            "hexadecimal (0x...), not 0"},
        RefusedOptionCase{
            "UnknownTerminal", "terminal=ascii\n",
            "the terminal display's option terminal=ascii is not auto, kitty, sixel or symbols"}),
    test::CaseName{});

// The dynamic symbols of a file as nm lists them (which: --defined-only or --undefined-only).
std::set<std::string> dynamicSymbols(const char* file, const char* which) {
    test::TemporaryDirectory scratch;
    const std::filesystem::path listing = scratch.path() / "symbols";
    const std::string command = test::shellWord(GLIMMER_NM) + " -D " + which + " --format=posix " +
                                test::shellWord(file) + " > " + test::shellWord(listing.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::set<std::string> names;
    std::istringstream lines(test::fileBytes(listing));
    for (std::string line; std::getline(lines, line);) {
        names.insert(line.substr(0, line.find_first_of(" @")));
    }
    return names;
}

// Of glimmer's own: its namespace, in the mangled names of functions and of vtables alike.
std::set<std::string> glimmersOwn(const std::set<std::string>& names) {
    std::set<std::string> own;
    for (const std::string& name : names) {
        if (name.find("7glimmer") != std::string::npos) {
            own.insert(name);
        }
    }
    return own;
}

TEST(ModuleBoundary, TheProgramExportsOfItsOwnExactlyWhatTheModulesCall) {
    std::set<std::string> called = glimmersOwn(dynamicSymbols(GLIMMER_WINDOW_MODULE, "--undefined-only"));
    called.merge(glimmersOwn(dynamicSymbols(GLIMMER_TERMINAL_MODULE, "--undefined-only")));
    called.merge(glimmersOwn(dynamicSymbols(GLIMMER_SERVE_MODULE, "--undefined-only")));
    ASSERT_FALSE(called.empty()) << "the modules call no core: nm saw nothing";
    EXPECT_EQ(glimmersOwn(dynamicSymbols(GLIMMER_BINARY, "--defined-only")), called);
}

TEST(ModuleBoundary, AModuleExportsItsEntryAlone) {
    for (const char* module : {GLIMMER_WINDOW_MODULE, GLIMMER_TERMINAL_MODULE, GLIMMER_SERVE_MODULE}) {
        EXPECT_EQ(dynamicSymbols(module, "--defined-only"), std::set<std::string>{kGlimmerDisplayModuleEntry})
            << module;
    }
}

}  // namespace
}  // namespace glimmer
