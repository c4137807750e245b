// The ways out of a run that lose nothing: a signal to end, closed standard streams, files that
// honour the umask and the file system's names, messages that cannot drive the terminal. Each
// case runs the program as a process, the way a user, a shell or a session manager meets it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/IndexedPng.h"
#include "support/CaseName.h"
#include "support/Golden.h"
#include "support/TemporaryDirectory.h"

namespace glimmer {
namespace {

namespace fs = std::filesystem;
using test::TemporaryDirectory;

constexpr char kReproducible[] = "--display=none --time 12:34:56.78 --pause 0";

struct Ended {
    bool bySignal = false;
    int code = -1;  // the exit code, or the signal's number
    std::string errors;
};

Ended endedBy(int status, std::string errors) {
    if (WIFSIGNALED(status)) {
        return {true, WTERMSIG(status), std::move(errors)};
    }
    return {false, WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::move(errors)};
}

// Runs a shell command line with glimmer as $G, in its own session (no terminal to open) and
// without a desktop; `timeout` keeps a run that would never end from holding up the tests.
Ended runShell(const std::string& commandLine, const fs::path& scratch) {
    const fs::path errors = scratch / "errors.txt";
    const std::string command = "cd '" + scratch.string() +
                                "' && G='" GLIMMER_BINARY
                                "' env -u DISPLAY -u WAYLAND_DISPLAY "
                                "setsid -w timeout -s KILL 60 sh -c '" +
                                commandLine + "' 2>'" + errors.string() + "'";
    const int status = std::system(command.c_str());
    std::string text = test::fileBytes(errors);
    fs::remove(errors);
    return endedBy(status, text);
}

std::vector<std::string> namesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A run of glimmer whose standard input is a pipe held here, to type into and to keep open.
class TypedRun {
public:
    explicit TypedRun(const std::vector<std::string>& arguments) {
        int ends[2];
        if (pipe(ends) != 0) {
            throw std::runtime_error("no pipe");
        }
        m_pid = fork();
        if (m_pid == 0) {
            dup2(ends[0], STDIN_FILENO);
            close(ends[0]);
            close(ends[1]);
            setsid();
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            std::vector<char*> argv{const_cast<char*>(GLIMMER_BINARY)};
            for (const std::string& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            execv(GLIMMER_BINARY, argv.data());
            _exit(127);
        }
        close(ends[0]);
        m_typing = ends[1];
    }
    ~TypedRun() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_typing);
    }
    TypedRun(const TypedRun&) = delete;
    TypedRun& operator=(const TypedRun&) = delete;

    void type(const std::string& keys) const {
        ASSERT_EQ(write(m_typing, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Waits until every key typed is read and the program sleeps: with no pauses, that is the
    // read of the next key, between two passes.
    void awaitWaitingForKey() const {
        for (int tries = 0; tries < 2000; ++tries) {
            int unread = 0;
            ioctl(m_typing, FIONREAD, &unread);
            if (unread == 0 && state() == 'S') {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "the program never waited for a key";
    }

    void signal(int signal) const { kill(m_pid, signal); }

    Ended signalAndWait(int signal) {
        kill(m_pid, signal);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return endedBy(status, "");
    }

private:
    [[nodiscard]] char state() const {
        std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
    }

    pid_t m_pid = -1;
    int m_typing = -1;
};

struct SignalCase {
    const char* name;
    int signal;
};

void PrintTo(const SignalCase& signalCase, std::ostream* out) {
    *out << signalCase.name;
}

class EndBySignal : public testing::TestWithParam<SignalCase> {};

// The run ended by the signal after three passes keeps the very recording and snapshot that the
// same three passes ended by a space make, and its parent sees it end by that signal.
TEST_P(EndBySignal, WritesTheRecordingAndSnapshotThenEndsByTheSignal) {
    const TemporaryDirectory scratch;
    const fs::path& root = scratch.path();
    const Ended reference = runShell(
        std::string("printf \"aaa \" | \"$G\" ") + kReproducible + " --record typed.gif --snapshot typed.png",
        root);
    ASSERT_FALSE(reference.bySignal);
    ASSERT_EQ(reference.code, 0) << reference.errors;

    TypedRun run({"--display=none", "--time", "12:34:56.78", "--pause", "0", "--record",
                  (root / "ended.gif").string(), "--snapshot", (root / "ended.png").string()});
    run.type("aaa");
    run.awaitWaitingForKey();
    const Ended ended = run.signalAndWait(GetParam().signal);

    EXPECT_TRUE(ended.bySignal);
    EXPECT_EQ(ended.code, GetParam().signal);
    ASSERT_TRUE(fs::exists(root / "ended.gif")) << "the recording was thrown away";
    EXPECT_EQ(test::fileBytes(root / "ended.gif"), test::fileBytes(root / "typed.gif"));
    ASSERT_TRUE(fs::exists(root / "ended.png")) << "the snapshot was thrown away";
    EXPECT_EQ(
        test::describeDifference(readIndexedPng(root / "typed.png"), readIndexedPng(root / "ended.png")), "");
    EXPECT_EQ(namesIn(root), (std::vector<std::string>{"ended.gif", "ended.png", "typed.gif", "typed.png"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndBySignal,
                         testing::Values(SignalCase{"Terminate", SIGTERM}, SignalCase{"HangUp", SIGHUP},
                                         SignalCase{"Quit", SIGQUIT}),
                         test::CaseName{});

// Two requests at once, as a session that ends sends them: the first lets the run finish, the
// second ends it at once, by that signal, and what was being written is not left behind.
TEST(EndBySignal, ASecondRequestEndsAtOnceAndLeavesNoFile) {
    const TemporaryDirectory scratch;
    TypedRun run({"--display=none", "--pause", "0", "--record", (scratch.path() / "tree.gif").string(),
                  "--snapshot", (scratch.path() / "tree.png").string()});
    run.type("aaa");
    run.awaitWaitingForKey();
    // Held while stopped, both arrive together on continuing, in the system's order.
    run.signal(SIGSTOP);
    run.signal(SIGHUP);
    run.signal(SIGTERM);
    const Ended ended = run.signalAndWait(SIGCONT);
    EXPECT_TRUE(ended.bySignal);
    EXPECT_TRUE(ended.code == SIGHUP || ended.code == SIGTERM) << "signal " << ended.code;
    EXPECT_EQ(namesIn(scratch.path()), std::vector<std::string>{})
        << "the run finished in spite of the second";
}

TEST(EndBySignal, AKilledRecordingLeavesNoFileBehind) {
    const TemporaryDirectory scratch;
    TypedRun run({"--display=none", "--pause", "0", "--record", (scratch.path() / "tree.gif").string()});
    run.type("aaaa");
    run.awaitWaitingForKey();
    const Ended ended = run.signalAndWait(SIGKILL);
    EXPECT_TRUE(ended.bySignal);
    EXPECT_EQ(namesIn(scratch.path()), std::vector<std::string>{}) << "a temporary file was left";
}

struct ClosedCase {
    const char* name;
    const char* redirections;
};

void PrintTo(const ClosedCase& closedCase, std::ostream* out) {
    *out << closedCase.name;
}

class ClosedStreams : public testing::TestWithParam<ClosedCase> {};

// A closed standard input is input that has ended: the run ends at the first poll with the
// picture of no pass, whatever else is closed, and writes its files whole.
TEST_P(ClosedStreams, EndAtTheFirstPollAndWriteTheFiles) {
    const TemporaryDirectory scratch;
    const Ended ended = runShell(std::string("\"$G\" --display=none --time 00:00:00.00 --pause 0 "
                                             "--snapshot out.png --record out.gif ") +
                                     GetParam().redirections,
                                 scratch.path());
    EXPECT_FALSE(ended.bySignal) << "killed after 60 s: the run never ended";
    EXPECT_EQ(ended.code, 0) << ended.errors;
    EXPECT_EQ(test::describeDifference(readIndexedPng(fs::path(GLIMMER_GOLDEN_DIR) / "midnight-no-pass.png"),
                                       readIndexedPng(scratch.path() / "out.png")),
              "");
    EXPECT_EQ(test::fileBytes(scratch.path() / "out.gif").substr(0, 6), "GIF89a");
}

INSTANTIATE_TEST_SUITE_P(Cases, ClosedStreams,
                         testing::Values(ClosedCase{"Input", "<&-"}, ClosedCase{"InputAndOutput", "<&- >&-"},
                                         ClosedCase{"AllThree", "<&- >&- 2>&-"}),
                         test::CaseName{});

mode_t modeOf(const fs::path& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

struct ModeCase {
    const char* name;
    const char* umask;
    int existingMode;  // -1: no file there before
    mode_t expected;
};

void PrintTo(const ModeCase& modeCase, std::ostream* out) {
    *out << modeCase.name;
}

class WrittenFiles : public testing::TestWithParam<ModeCase> {};

TEST_P(WrittenFiles, NewFilesFollowTheUmaskAndReplacedOnesKeepTheirMode) {
    const TemporaryDirectory scratch;
    for (const char* name : {"out.png", "out.gif"}) {
        if (GetParam().existingMode >= 0) {
            test::writeFileBytes(scratch.path() / name, "older");
            chmod((scratch.path() / name).c_str(), static_cast<mode_t>(GetParam().existingMode));
        }
    }
    const Ended ended = runShell(std::string("umask ") + GetParam().umask + "; \"$G\" " + kReproducible +
                                     " --passes 1 --snapshot out.png --record out.gif </dev/null",
                                 scratch.path());
    ASSERT_EQ(ended.code, 0) << ended.errors;
    EXPECT_EQ(modeOf(scratch.path() / "out.png"), GetParam().expected)
        << std::oct << modeOf(scratch.path() / "out.png");
    EXPECT_EQ(modeOf(scratch.path() / "out.gif"), GetParam().expected)
        << std::oct << modeOf(scratch.path() / "out.gif");
    EXPECT_EQ(namesIn(scratch.path()), (std::vector<std::string>{"out.gif", "out.png"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, WrittenFiles,
                         testing::Values(ModeCase{"NewUnderUmask077", "077", -1, 0600},
                                         ModeCase{"NewUnderUmask022", "022", -1, 0644},
                                         ModeCase{"NewUnderUmask002", "002", -1, 0664},
                                         ModeCase{"ReplacedPrivateFile", "022", 0600, 0600},
                                         ModeCase{"ReplacedSharedFile", "077", 0664, 0664}),
                         test::CaseName{});

TEST(WrittenFiles, ANameAsLongAsTheFileSystemAllowsIsWritten) {
    const TemporaryDirectory scratch;
    const long longest = pathconf(scratch.path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(longest, 8);
    const std::string png = std::string(static_cast<std::size_t>(longest) - 4, 'p') + ".png";
    const std::string gif = std::string(static_cast<std::size_t>(longest) - 4, 'g') + ".gif";
    const Ended ended = runShell(std::string("\"$G\" ") + kReproducible + " --passes 1 --snapshot " + png +
                                     " --record " + gif + " </dev/null",
                                 scratch.path());
    EXPECT_EQ(ended.code, 0) << ended.errors;
    EXPECT_EQ(namesIn(scratch.path()), (std::vector<std::string>{gif, png}));
}

struct MessageCase {
    const char* name;
    const char* commandLine;  // after $G
    int exitCode;
    const char* errors;
};

void PrintTo(const MessageCase& messageCase, std::ostream* out) {
    *out << messageCase.name;
}

class Messages : public testing::TestWithParam<MessageCase> {};

TEST_P(Messages, SayWhatWentWrongInTextThatCannotDriveTheTerminal) {
    const TemporaryDirectory scratch;
    const Ended ended = runShell(std::string("\"$G\" ") + GetParam().commandLine, scratch.path());
    EXPECT_FALSE(ended.bySignal);
    EXPECT_EQ(ended.code, GetParam().exitCode);
    EXPECT_EQ(ended.errors, GetParam().errors);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Messages,
    testing::Values(
        MessageCase{"NegativeZeroPasses", "--passes -0", 2,
                    "glimmer: bad value '-0' for --passes: expected a whole number of passes, 0 or more\n"},
        MessageCase{
            "NegativeZeroInATime", "--time 12:-0:00.00", 2,
            "glimmer: bad value '12:-0:00.00' for --time: expected a time of day HH:MM:SS.CC or HH:MM:SS, "
            "such as 12:34:56.78\n"},
        MessageCase{"TitleSequence", "\"$(printf \"\\033]0;pwned\\007\")\"", 2,
                    "glimmer: unknown option '\\x1B]0;pwned\\x07' (try --help for the options accepted)\n"},
        MessageCase{
            "EightBitControlSequence", "--display=\"$(printf \"\\302\\2332J\")\"", 2,
            "glimmer: bad value '\\xC2\\x9B2J' for --display: expected auto, window, terminal or none\n"},
        MessageCase{"HelpOnAFullDisk", "--help >/dev/full", 1,
                    "glimmer: write error: No space left on device\n"},
        MessageCase{"VersionOnAFullDisk", "--version >/dev/full", 1,
                    "glimmer: write error: No space left on device\n"},
        MessageCase{"HelpToAClosedOutput", "--help >&-", 1, "glimmer: write error: Bad file descriptor\n"},
        MessageCase{"VersionToAClosedOutput", "--version >&-", 1,
                    "glimmer: write error: Bad file descriptor\n"},
        // Said before any display is tried: a window would have said there is no desktop first.
        MessageCase{"RecordingIntoNoDirectory", "--display=window --record absent/tree.gif", 1,
                    "glimmer: cannot write \"absent/tree.gif\": No such file or directory\n"},
        MessageCase{"SnapshotIntoNoDirectory", "--display=window --snapshot absent/tree.png", 1,
                    "glimmer: cannot write \"absent/tree.png\": No such file or directory\n"},
        MessageCase{
            "RecordingPathThatRetitlesTheTerminal",
            "--record \"$(printf \"/absent/\\033]0;PWNED\\007\\033[2J.gif\")\"", 1,
            "glimmer: cannot write \"/absent/\\x1B]0;PWNED\\x07\\x1B[2J.gif\": No such file or directory\n"},
        MessageCase{"SnapshotPathWithAnEightBitControl",
                    "--snapshot \"$(printf \"/absent/\\302\\233.png\")\"", 1,
                    "glimmer: cannot write \"/absent/\\xC2\\x9B.png\": No such file or directory\n"}),
    test::CaseName{});

// A display module cut short (a full disk while installing, a broken package) is named even when
// the window was only tried, not asked for, and the run goes on as without it: here into the
// snapshot alone, with no terminal in a session of its own.
TEST(DamagedModule, IsNamedWhenOnlyTried) {
    const TemporaryDirectory scratch;
    const fs::path program = scratch.path() / "glimmer";
    fs::copy_file(GLIMMER_BINARY, program);
    const fs::path module = fs::path(GLIMMER_BINARY).parent_path() / "glimmer-window.so";
    test::writeFileBytes(scratch.path() / "glimmer-window.so", test::fileBytes(module).substr(0, 4096));
    const std::string command = "cd '" + scratch.path().string() + "' && DISPLAY=:99 setsid -w ./glimmer " +
                                "--time 12:34:56.78 --pause 0 --passes 0 --snapshot out.png "
                                "</dev/null >report.txt 2>errors.txt";
    const int status = std::system(command.c_str());
    const Ended ended = endedBy(status, test::fileBytes(scratch.path() / "errors.txt"));
    EXPECT_FALSE(ended.bySignal) << "signal " << ended.code;
    EXPECT_EQ(ended.code, 0);
    const std::string named =
        "glimmer: cannot load " + (scratch.path() / "glimmer-window.so").string() + ": it is cut short (";
    EXPECT_EQ(ended.errors.substr(0, named.size()), named) << ended.errors;
    EXPECT_TRUE(fs::exists(scratch.path() / "out.png"));
}

}  // namespace
}  // namespace glimmer
