// The program on the console: keys typed there, the run-time error report with its prompt, and
// the terminal handed back as it was however the program ends.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/Pty.h"

namespace glimmer {
namespace {

using namespace std::chrono_literals;
using test::PtyChild;

int runWithoutAnyDisplay(const test::ChildSide&) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // Why no window opened goes to standard error; only the report is looked at here.
    if (std::freopen("/dev/null", "w", stderr) == nullptr) {
        return 126;
    }
    execl(GLIMMER_BINARY, GLIMMER_BINARY, "--display=window", static_cast<char*>(nullptr));
    return 127;
}

TEST(ConsoleReport, WaitsForAKeyTypedAfterThePromptAndRestoresTheTerminal) {
    PtyChild child(PtyChild::Session::Own, runWithoutAnyDisplay);
    const termios before = child.modes();
    child.type("x");  // typed ahead, echoed before the program starts: must not dismiss the prompt
    child.go();
    EXPECT_EQ(child.nextLine(), "x");
    const std::optional<std::string> report = child.nextLine();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->rfind("Illegal function call in module GLIMMER3 at address ", 0), 0U) << *report;
    EXPECT_EQ(child.nextLine(), "");

    EXPECT_FALSE(child.awaitStatus(400ms)) << "the key typed ahead ended the prompt";
    child.type("y");
    EXPECT_EQ(child.nextLine(), "Hit any key to return to system");
    const std::optional<int> status = child.awaitStatus();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(test::modesDifference(before, child.modes()), "");
}

// glimmer drawing into memory with the console as its keyboard.
PtyChild::Body runInMemory(std::vector<std::string> arguments) {
    return [arguments = std::move(arguments)](const test::ChildSide&) {
        std::vector<char*> argv{const_cast<char*>(GLIMMER_BINARY), const_cast<char*>("--display=none"),
                                const_cast<char*>("--time"), const_cast<char*>("12:34:56.78")};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(GLIMMER_BINARY, argv.data());
        return 127;
    };
}

// Keys typed before the program has the terminal raw would meet the line discipline instead.
bool awaitRawModes(const PtyChild& child) {
    const auto deadline = std::chrono::steady_clock::now() + PtyChild::kPatience;
    while ((child.modes().c_lflag & ICANON) != 0U) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

int exitCodeOf(const std::optional<int>& status) {
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

TEST(Console, OnlyTheSpaceEndsTheProgram) {
    PtyChild child(PtyChild::Session::Own, runInMemory({"--pause", "20"}));
    const termios before = child.modes();
    child.go();
    ASSERT_TRUE(awaitRawModes(child));
    // A letter, Ctrl+C, Ctrl+Z, Ctrl+\\, F1 and the arrows: read and ignored.
    child.type("a\x03\x1a\x1c\x1bOP\x1b[A\x1b[B\x1b[C\x1b[D");
    EXPECT_FALSE(child.awaitStatus(400ms)) << "a key other than the space ended the program";
    child.type(" ");
    EXPECT_EQ(exitCodeOf(child.awaitStatus()), 0);
    EXPECT_EQ(test::modesDifference(before, child.modes()), "");
}

class EndingSignal : public testing::TestWithParam<int> {};

TEST_P(EndingSignal, HandsTheTerminalBackAndEndsByThatSignal) {
    PtyChild child(PtyChild::Session::Own, runInMemory({"--pause", "50"}));
    const termios before = child.modes();
    child.go();
    EXPECT_FALSE(child.awaitStatus(300ms)) << "the program ended by itself";
    child.signal(SIGINT);
    EXPECT_FALSE(child.awaitStatus(200ms)) << "an interrupt from outside is ignored";
    child.signal(GetParam());
    const std::optional<int> status = child.awaitStatus();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), GetParam());
    EXPECT_EQ(test::modesDifference(before, child.modes()), "");
}

INSTANTIATE_TEST_SUITE_P(Console, EndingSignal, testing::Values(SIGTERM, SIGHUP, SIGQUIT),
                         [](const testing::TestParamInfo<int>& signal) {
                             return std::string(sigabbrev_np(signal.param));
                         });

}  // namespace
}  // namespace glimmer
