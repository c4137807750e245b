// The run-time error report on the console: printed, then a prompt that only a key typed after it
// answers, and the terminal handed back as it was.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/PtyChild.h"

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

}  // namespace
}  // namespace glimmer
