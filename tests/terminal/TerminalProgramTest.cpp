// The glimmer program itself with its picture in a terminal: on a pseudo-terminal that answers
// like kitty, compared pixel for pixel, and in tmux, looked at the way a new user would.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "ExpectedScene.h"
#include "PictureCheck.h"
#include "PtyTerminal.h"
#include "platform/terminal/TerminalProtocols.h"
#include "support/CaseName.h"

namespace glimmer {

// A way of drawing as a case names it, not as its bytes.
void PrintTo(const TerminalProtocol& protocol, std::ostream* out) {
    *out << protocol.name;
}

namespace {

using test::Persona;
using test::PtySetup;
using test::PtyTerminal;
using test::TerminalModel;

constexpr int kPasses = 3;

struct OutputCase {
    std::string name;
    bool outputRedirected;
};

class ProgramOnKittyTest : public ::testing::TestWithParam<OutputCase> {};

// The picture goes to the terminal itself, so it shows when standard output goes elsewhere.
TEST_P(ProgramOnKittyTest, ShowsThePictureAfterEveryPassAndHandsBack) {
    const bool redirected = GetParam().outputRedirected;
    PtySetup setup;
    setup.persona = Persona::Kitty;
    const test::ExpectedScene expected(kPasses);
    const PictureLayout layout =
        pixelLayout({setup.columns, setup.rows, setup.cellWidthPx, setup.cellHeightPx});
    const PtyTerminal::Body program =
        PtyTerminal::program({GLIMMER_BINARY, "--display=auto", "--time", "12:34:56.78", "--passes",
                              std::to_string(kPasses), "--pause", "0"});
    PtyTerminal terminal(setup, [redirected, program] {
        if (redirected) {
            const int nowhere = ::open("/dev/null", O_WRONLY);
            ::dup2(nowhere, STDOUT_FILENO);
        }
        return program();
    });
    std::string shown = "the alternate screen was never left";
    terminal.model().beforeLeavingAlternate = [&](const TerminalModel& model) {
        shown = test::pictureDifferenceAtLastRefresh(model, expected.screen, layout, 0);
    };
    const auto status = terminal.awaitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    EXPECT_EQ(shown, "");
    EXPECT_EQ(test::modesDifference(terminal.modesAtStart(), terminal.modes()), "");
    EXPECT_FALSE(terminal.model().alternateScreen());
    EXPECT_TRUE(terminal.model().cursorVisible());
    EXPECT_EQ(terminal.model().kittyImages(), 0U);
    EXPECT_EQ(terminal.model().problems(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(StandardOutput, ProgramOnKittyTest,
                         ::testing::Values(OutputCase{"ToTheTerminal", false},
                                           OutputCase{"Redirected", true}),
                         test::CaseName{});

// --- Each way of drawing by its name -------------------------------------------------------------

class ProgramForcedTest : public ::testing::TestWithParam<TerminalProtocol> {};

// Each row's name, given to --terminal, crosses into the terminal's module and draws in that way,
// on a terminal that could show any of them.
TEST_P(ProgramForcedTest, DrawsInTheWayItsNameSays) {
    const TerminalProtocol& protocol = GetParam();
    PtySetup setup;
    setup.persona = Persona::Kitty;
    PtyTerminal terminal(setup, PtyTerminal::program({GLIMMER_BINARY, "--display=terminal",
                                                      "--terminal=" + std::string(protocol.name), "--time",
                                                      "12:34:56.78", "--passes", "1", "--pause", "0"}));
    const auto status = terminal.awaitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    EXPECT_EQ(test::imageRenderingsIn(terminal.output()), test::imagesDrawnBy(protocol.rendering));
    EXPECT_FALSE(terminal.model().alternateScreen());
    EXPECT_EQ(terminal.model().kittyImages(), 0U);
    EXPECT_EQ(terminal.model().problems(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Names, ProgramForcedTest, ::testing::ValuesIn(kTerminalProtocols),
                         [](const ::testing::TestParamInfo<TerminalProtocol>& row) {
                             return std::string(row.param.name);
                         });

// --- tmux -----------------------------------------------------------------------------------------

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a command, returning what it printed.
std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, got);
        }
        ::pclose(pipe);
    }
    return output;
}

// A tmux server of the test's own, so that nothing of the user's is touched.
class Tmux {
public:
    Tmux() : m_socket("glimmer-test-" + std::to_string(::getpid())) {}
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;
    ~Tmux() { run(tmux("kill-server") + " 2>/dev/null"); }

    // -u: the program writes UTF-8 whatever the locale, and tmux, told so, gives the text back as
    // written; a client in LANG=C would show every character beyond ASCII as '_'.
    [[nodiscard]] std::string tmux(const std::string& arguments) const {
        return "tmux -u -L " + m_socket + " -f /dev/null " + arguments;
    }
    [[nodiscard]] std::string pane(const std::string& format) const {
        std::string value = run(tmux("display-message -p -t glimmer '" + format + "'"));
        while (!value.empty() && value.back() == '\n') {
            value.pop_back();
        }
        return value;
    }
    [[nodiscard]] std::string capture(bool withEscapes) const {
        return run(tmux(std::string("capture-pane -p ") + (withEscapes ? "-e " : "") + "-t glimmer"));
    }

private:
    std::string m_socket;
};

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST(ProgramInTmux, DrawsSymbolsAndGivesTheTerminalBackAsItWas) {
    if (run("command -v tmux").empty()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("glimmer-tmux-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    const std::string d = directory.string();
    {
        std::ofstream script(directory / "run.sh");
        script << "printf 'before the picture\\n'\n"
               << "stty -g > " << d << "/before\n"
               << "'" GLIMMER_BINARY "'"
               << " --display=terminal --terminal=symbols --time 12:34:56.78 --passes 8 --pause 150 > " << d
               << "/stdout\n"
               << "echo $? > " << d << "/status\n"
               << "stty -g > " << d << "/after\n"
               << "sleep 60\n";
    }
    Tmux tmux;
    run(tmux.tmux("new-session -d -s glimmer -x 100 -y 30 'sh " + d + "/run.sh'"));

    // While it runs: the alternate screen, no cursor, the title, and coloured blocks.
    ASSERT_TRUE(waitFor([&] { return tmux.capture(true).find("\xe2\x96") != std::string::npos; }))
        << tmux.capture(true);
    EXPECT_EQ(tmux.pane("#{alternate_on}"), "1");
    EXPECT_EQ(tmux.pane("#{cursor_flag}"), "0");
    EXPECT_EQ(tmux.pane("#{pane_title}"), "glimmer \xe2\x80\x94 press Space to end");
    EXPECT_NE(tmux.capture(true).find("\x1b["), std::string::npos);

    // The shell makes the file before stty has written into it: wait for its whole line.
    ASSERT_TRUE(waitFor([&] {
        const std::string after = readFile(directory / "after");
        return !after.empty() && after.back() == '\n';
    }));
    EXPECT_EQ(readFile(directory / "status"), "0\n");
    EXPECT_EQ(readFile(directory / "stdout"), "");
    EXPECT_EQ(readFile(directory / "before"), readFile(directory / "after"));
    EXPECT_EQ(tmux.pane("#{alternate_on}"), "0");
    EXPECT_EQ(tmux.pane("#{cursor_flag}"), "1");
    EXPECT_EQ(tmux.capture(false).substr(0, 19), "before the picture\n");
    std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace glimmer
