// The glimmer program run as a user runs it, with its output and files checked byte for byte.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/headless/IndexedPng.h"
#include "support/Golden.h"
#include "support/ShellWord.h"
#include "support/TemporaryDirectory.h"

namespace glimmer {
namespace {

// What is left of one finished run. The exit code stays -1 when the command did not end by a
// normal exit, so a crash cannot pass for exit code 0, 1 or 2.
struct ProgramRun {
    int exitCode = -1;
    std::string output;
    std::string errors;
};

// Runs glimmer through the shell with standard input and output redirected, with the environment's
// assignments given (VARIABLE=value ...) and, when given, a program at another place.
ProgramRun runGlimmer(const std::string& arguments, const std::string& input,
                      const std::string& environment = "", const std::string& program = GLIMMER_BINARY) {
    // Each run has its own directory for the redirected streams, apart from the directory a test
    // uses for pictures. The files are read into strings before this object goes out of scope.
    test::TemporaryDirectory scratch;
    const auto inputPath = scratch.path() / "input";
    const auto outputPath = scratch.path() / "output";
    const auto errorsPath = scratch.path() / "errors";
    // The input file has to exist before the command starts, or the shell would fail at the
    // redirection and never run the program.
    test::writeFileBytes(inputPath, input);
    // setsid: no controlling terminal, so no terminal display can open whatever runs the tests.
    const std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY -u SSH_CONNECTION -u SSH_TTY " + environment + " setsid -w " +
        test::shellWord(program) + " " + arguments + " < " + test::shellWord(inputPath.string()) + " > " +
        test::shellWord(outputPath.string()) + " 2> " + test::shellWord(errorsPath.string());
    // std::system waits for the shell, and setsid -w waits for the program and passes its exit
    // code on; without -w the output could be read too early. Arguments and environment go into
    // the command as they are, so the shell splits them and callers must quote a value that
    // contains blanks.
    const int status = std::system(command.c_str());
    ProgramRun run;
    // WEXITSTATUS has a meaning only after a normal exit, so that is asked first.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = test::fileBytes(outputPath);
    run.errors = test::fileBytes(errorsPath);
    return run;
}

IndexedImage golden(const std::string& name) {
    return readIndexedPng(std::filesystem::path(GLIMMER_GOLDEN_DIR) / (name + ".png"));
}

TEST(Program, ReproducibleRunWritesTheExactPicture) {
    test::TemporaryDirectory scratch;
    const auto snapshot = scratch.path() / "out.png";
    // The fixed time and the fixed number of passes make the picture repeatable; with the clock's
    // time it could not be compared with a stored one.
    const ProgramRun run = runGlimmer(
        "--display=none --time 12:34:56.78 --passes 3 --pause 0 --snapshot " + snapshot.string(), "");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
    // Decoded pictures are compared, not the bytes of the files. An empty description means no
    // difference, and otherwise the text shows up in the failure.
    EXPECT_EQ(test::describeDifference(golden("worked-seed-3-passes"), readIndexedPng(snapshot)), "");
}

TEST(Program, RedirectedInputEndsAtTheSpaceOrAtItsEnd) {
    test::TemporaryDirectory scratch;
    const auto typed = scratch.path() / "typed.png";
    const auto counted = scratch.path() / "counted.png";
    const auto empty = scratch.path() / "empty.png";
    const auto none = scratch.path() / "none.png";
    const std::string common = "--display=none --time 12:34:56.78 --pause 0 --snapshot ";
    EXPECT_EQ(runGlimmer(common + typed.string(), "ab more text").exitCode, 0);
    // With a count given, the empty input does not end the run early: both passes still happen, or
    // this picture could not equal the one from the typed keys.
    EXPECT_EQ(runGlimmer(common + counted.string() + " --passes 2", "").exitCode, 0);
    EXPECT_EQ(runGlimmer(common + empty.string(), "").exitCode, 0);
    EXPECT_EQ(runGlimmer(common + none.string() + " --passes 0", "").exitCode, 0);
    EXPECT_EQ(test::describeDifference(readIndexedPng(counted), readIndexedPng(typed)), "")
        << "\"a\" and \"b\" each let one pass run, the space ends";
    EXPECT_EQ(test::describeDifference(readIndexedPng(none), readIndexedPng(empty)), "")
        << "an empty input ends at the first poll";
}

TEST(Program, WithoutADisplayTheReportIsPrintedExactlyAndTheExitCodeIsZero) {
    const ProgramRun run = runGlimmer("--display=window", "");
    EXPECT_EQ(run.exitCode, 0);
    const std::string head = "\r\nIllegal function call in module GLIMMER3 at address ";
    // Fatal, because substr below throws when the output is shorter than the expected head.
    ASSERT_EQ(run.output.substr(0, head.size()), head) << run.output;
    const std::string place = run.output.substr(head.size());
    // Eleven characters: four hexadecimal digits, a colon, four more digits, then carriage return
    // and line feed.
    ASSERT_EQ(place.size(), 11U) << run.output;
    // Positions of the digits only; 4 is the colon, and 9 and 10 are the line end. The digits must
    // be upper case.
    for (const std::size_t digit : {0U, 1U, 2U, 3U, 5U, 6U, 7U, 8U}) {
        EXPECT_NE(std::string("0123456789ABCDEF").find(place[digit]), std::string::npos) << place;
    }
    EXPECT_EQ(place.substr(4, 1), ":");
    EXPECT_EQ(place.substr(9), "\r\n") << "no prompt when the output is redirected";
    EXPECT_EQ(runGlimmer("--display=window", "").output, run.output) << "the same place every run";
    EXPECT_EQ(run.errors, "glimmer: no desktop session: neither DISPLAY nor WAYLAND_DISPLAY is set\n")
        << "a display asked for by name says why it cannot be had";
}

// An environment in which no display can open, with the reason expected for the window and for the
// terminal.
struct AutoCase {
    const char* name;
    const char* environment;
    bool programAlone;  // the program copied to a place without its display modules
    const char* windowWhyNot;
    const char* terminalWhyNot;
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of AutoCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const AutoCase& c, std::ostream* out) {
    *out << c.name;
}

class AutoWithoutDisplay : public ::testing::TestWithParam<AutoCase> {};

// When no display can show the picture, the report stands as before, and standard error says which
// displays were tried and why each could not open.
TEST_P(AutoWithoutDisplay, SaysWhyEachDisplayCouldNotOpen) {
    const AutoCase& c = GetParam();
    test::TemporaryDirectory scratch;
    std::string program = GLIMMER_BINARY;
    if (c.programAlone) {
        // The copy stands alone in the scratch directory, with no module files beside it, so the
        // displays fail for want of their modules.
        program = (scratch.path() / "glimmer").string();
        std::filesystem::copy_file(GLIMMER_BINARY, program);
    }
    // No arguments, so the display is chosen automatically. The command unsets the session and SSH
    // variables first and applies the case's assignments afterwards, so a DISPLAY or
    // SSH_CONNECTION given by the case takes effect.
    const ProgramRun run = runGlimmer("", "", c.environment, program);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("Illegal function call in module GLIMMER3"), std::string::npos) << run.output;
    const std::string head = "glimmer: no display can show the picture\nglimmer: the window: ";
    ASSERT_EQ(run.errors.substr(0, head.size()), head) << run.errors;
    // The search starts behind the head, so the reason must belong to the window. For the
    // terminal, the line break in front ties the reason to the start of its own line.
    EXPECT_NE(run.errors.find(c.windowWhyNot, head.size()), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("\nglimmer: the terminal: " + std::string(c.terminalWhyNot)), std::string::npos)
        << run.errors;
}

// The SSH value contains blanks and is therefore quoted for the shell. The last case sets DISPLAY,
// so that the missing module is the reason reported and not the missing session.
INSTANTIATE_TEST_SUITE_P(
    Program, AutoWithoutDisplay,
    ::testing::Values(AutoCase{"NoSession", "", false,
                               "no desktop session: neither DISPLAY nor WAYLAND_DISPLAY is set",
                               "no terminal to show the picture on"},
                      AutoCase{"OverSsh", "SSH_CONNECTION='10.0.0.1 22 10.0.0.2 22'", false,
                               "not tried over SSH", "no terminal: use ssh -t"},
                      AutoCase{"ModulesMissing", "DISPLAY=:0", true,
                               "display module glimmer-window.so not found",
                               "display module glimmer-terminal.so not found"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Program, RecordingHoldsEveryStandingStateOfTheRun) {
    test::TemporaryDirectory scratch;
    const auto gif = scratch.path() / "tree.gif";
    const auto last = scratch.path() / "last.png";
    const ProgramRun run = runGlimmer("--display=none --time 12:34:56.78 --passes 3 --pause 20 --record " +
                                          gif.string() + " --snapshot " + last.string(),
                                      "");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::string bytes = test::fileBytes(gif);
    // A GIF begins with a signature of 6 bytes and a screen descriptor of 7; the checks below
    // index into these.
    ASSERT_GE(bytes.size(), 13U);
    EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
    // Width and height are stored low byte first: 640 is 0x280, so the bytes are 80 and 02. The
    // casts matter, because 80 in a signed char would be negative and spoil the sum.
    EXPECT_EQ(static_cast<unsigned char>(bytes[6]) | static_cast<unsigned char>(bytes[7]) << 8, 640);
    EXPECT_EQ(static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8, 480);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
        left.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"last.png", "tree.gif"})) << "no temporary file is left";
}

TEST(Program, BadOptionDrawsNothingAndExitsTwo) {
    test::TemporaryDirectory scratch;
    const auto snapshot = scratch.path() / "never.png";
    const ProgramRun run = runGlimmer("--display=none --pause=-5 --snapshot " + snapshot.string(), "");
    // Exit code 2 stands for a bad command line; a run that fails later, as with a snapshot that
    // cannot be written, gives 1.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "glimmer: bad value '-5' for --pause: expected milliseconds from 0 to 60000\n");
    EXPECT_FALSE(std::filesystem::exists(snapshot));
}

TEST(Program, UnwritableSnapshotIsReportedAndLeavesNothing) {
    test::TemporaryDirectory scratch;
    // The directory between is never created, so the file cannot be opened. The emptiness check at
    // the end also shows that the program did not make the directory itself.
    const auto snapshot = scratch.path() / "missing" / "out.png";
    const ProgramRun run = runGlimmer("--display=none --pause 0 --snapshot " + snapshot.string(), "");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find(snapshot.string()), std::string::npos) << run.errors;
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

}  // namespace
}  // namespace glimmer
