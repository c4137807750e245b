// The console keyboard and the terminal's hand-back, run for real: a child process puts a
// pseudo-terminal into raw modes, reads keys from it and is ended in each way the program can end.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console/ProgramSignals.h"
#include "platform/console/RawTerminal.h"
#include "platform/console/StandardStreams.h"
#include "platform/console/TerminalKeys.h"
#include "support/Pty.h"

namespace glimmer {
namespace {

using test::ChildSide;
using test::modesDifference;
using test::PtyChild;

// Stand-ins for what a display writes to hand the screen back, and to take it again after a stop.
constexpr std::string_view kLeaving = "left the screen\n";
constexpr std::string_view kResuming = "took the screen\n";

std::string keyLine(const KeyResult& key) {
    std::string line = "key";
    for (const char byte : key) {
        // A space, two hex digits and the terminator fill the four characters exactly. The cast
        // below keeps a byte such as 0xff from being widened to a negative number and printed with
        // more digits.
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(byte));
        line += hex;
    }
    return line;
}

// The program's keyboard loop in small: every key is reported; the space ends the run normally.
int reportKeys(const ChildSide& side) {
    // The signals come first because the entries below live in their registry, and so they are
    // destroyed last. The screen is registered after the raw modes, so a hand-back, which goes
    // newest first, writes the leaving text before it restores the modes.
    ProgramSignals signals;
    RawTerminal raw(STDIN_FILENO, signals.registry());
    const RestoreRegistration screen = signals.registry().addHandBackBytes(STDIN_FILENO, kLeaving, kResuming);
    TerminalKeys keys(STDIN_FILENO, signals.wakeFd());
    // By now the modes and signal handling are in place, so the parent can rely on both once it
    // has read this line.
    side.say("ready");
    side.awaitGo();
    unsigned continues = 0;
    for (;;) {
        // The wait is bounded because a stop and continue brings no key: each time it ends without
        // input, the loop looks whether the program was continued.
        if (!keys.waitReadable(std::chrono::milliseconds(100))) {
            if (const unsigned now = signals.noted().continues; now != continues) {
                continues = now;
                side.say("resumed");
            }
            continue;
        }
        const KeyPoll poll = keys.pollKey();
        if (poll.inputEnded()) {
            // A status other than 0 makes expectNormalEnd fail if the input ends before the space
            // is read.
            return 3;
        }
        // Input can be readable without giving a key, for example when it was a terminal reply.
        if (poll.state() == KeyPoll::State::NoKey) {
            continue;
        }
        side.say(keyLine(poll.key()));
        if (poll.key() == " ") {
            return 0;
        }
    }
}

// Starts the child and brings it to the point where it waits for keys; `found` is the modes the
// terminal had before the child touched it.
class KeyboardChild {
public:
    explicit KeyboardChild(PtyChild::Session session = PtyChild::Session::Own) : child(session, reportKeys) {
        // The modes have to be read before the first go, which lets the child run and turn them
        // raw. The second go answers the awaitGo that follows "ready".
        found = child.modes();
        child.go();
        EXPECT_EQ(child.nextLine(), "ready");
        child.go();
    }

    void expectLines(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            EXPECT_EQ(child.nextLine(), line);
        }
    }

    void expectModesAsFound() { EXPECT_EQ(modesDifference(found, child.modes()), ""); }

    void expectNormalEnd() {
        const std::optional<int> status = child.awaitStatus();
        // A failed ASSERT leaves this function but not the test that called it, so the caller's
        // later checks still run.
        ASSERT_TRUE(status.has_value()) << "the child did not end";
        ASSERT_TRUE(WIFEXITED(*status)) << "wait status " << *status;
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }

    PtyChild child;
    termios found{};
};

struct TypedCase {
    const char* name;
    std::string typed;
    std::vector<std::string> reported;

    friend void PrintTo(const TypedCase& shown, std::ostream* out) { *out << shown.name; }
};

class TypedAhead : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedAhead, ArriveInOrderAsKeyResults) {
    KeyboardChild run;
    run.child.type(GetParam().typed);
    run.expectLines(GetParam().reported);
    // Waiting for the end comes before the check of the modes, which the child restores on its way
    // out.
    run.expectNormalEnd();
    run.expectModesAsFound();
}

// Each typed text ends in a space, the key on which reportKeys returns 0. Function keys and arrows
// are reported as two bytes, a zero and a code, and two spellings can give one key: "\x1bOP" and
// "\x1b[11~" are both "key 00 3b".
INSTANTIATE_TEST_SUITE_P(
    Keys, TypedAhead,
    ::testing::Values(
        TypedCase{"LettersThenSpace", "ab ", {"key 61", "key 62", "key 20"}},
        // The keys the terminal would otherwise take for itself: interrupt, quit, suspend,
        // stop and start output, literal next, discard, and Enter's translation to line feed.
        TypedCase{"ControlKeysArriveAsCharacters",
                  std::string("\x03\x1c\x1a\x13\x11\x16\x0f\r "),
                  {"key 03", "key 1c", "key 1a", "key 13", "key 11", "key 16", "key 0f", "key 0d", "key 20"}},
        TypedCase{
            "FunctionKeys", "\x1bOP\x1b[11~\x1b[24~ ", {"key 00 3b", "key 00 3b", "key 00 86", "key 20"}},
        TypedCase{"Arrows",
                  "\x1b[A\x1b[B\x1b[D\x1b[C ",
                  {"key 00 48", "key 00 50", "key 00 4b", "key 00 4d", "key 20"}}),
    [](const ::testing::TestParamInfo<TypedCase>& param) { return std::string(param.param.name); });

TEST(Keyboard, LoneEscapeIsTheEscapeKey) {
    KeyboardChild run;
    run.child.type("\x1b");
    // The space is typed only after the escape has been reported, so the two cannot arrive
    // together and the escape is truly alone.
    run.expectLines({"key 1b"});
    run.child.type(" ");
    run.expectLines({"key 20"});
    run.expectNormalEnd();
}

TEST(Keyboard, InterruptFromOutsideIsIgnored) {
    KeyboardChild run;
    // This is the signal itself, not the byte 03, which a raw terminal delivers as a key. That "a"
    // is still reported shows the child lived on.
    run.child.signal(SIGINT);
    run.child.type("a ");
    run.expectLines({"key 61", "key 20"});
    run.expectNormalEnd();
    run.expectModesAsFound();
}

// The program's signals beside the ones of a service's viewer, which no signal reaches; and the
// break that ends a service, which keeps no terminal raw. In a child, whose signals are its own.
TEST(ProgramSignalsOfAService, AViewersSignalsHearNothingAndTheBreakEndsTheService) {
    const pid_t child = ::fork();
    if (child == 0) {
        ProgramSignals signals;
        ProgramSignals viewers(SignalHandlers::NotInstalled);
        ProgramSignals another(SignalHandlers::NotInstalled);
        // With this set, an ending signal is noted for endingSignal to return, so the child
        // survives the second SIGINT and can report on it.
        signals.finishBeforeEnding(true);
        ::raise(SIGWINCH);
        // raise returns after the handler has run, so the count can be read at once without
        // waiting.
        const bool resizeHeard = signals.noted().resizes == 1 && viewers.noted().resizes == 0;
        ::raise(SIGINT);
        const bool breakIgnored = signals.endingSignal() == 0;
        signals.endOnBreak();
        ::raise(SIGINT);
        const bool breakEnds = signals.endingSignal() == SIGINT && another.endingSignal() == 0;
        ::_exit((resizeHeard ? 0 : 1) | (breakIgnored ? 0 : 2) | (breakEnds ? 0 : 4));
    }
    // The child cannot report through GoogleTest, so its exit status carries one bit for each
    // failed check: 5 would mean that the first and the third failed.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "a resize reaches the program's signals alone";
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "the break is ignored until the service asks";
    EXPECT_EQ(WEXITSTATUS(status) & 4, 0) << "then it is a request to end, noted to finish first";
}

class EndingSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignal, HandsTheTerminalBackAndEndsByThatSignal) {
    KeyboardChild run;
    run.child.signal(GetParam());
    const std::optional<int> status = run.child.awaitStatus();
    ASSERT_TRUE(status.has_value()) << "the child did not end";
    // The child must die of the signal and not merely exit, so that whoever waits for it, such as
    // a shell, sees the true cause.
    ASSERT_TRUE(WIFSIGNALED(*status)) << "wait status " << *status;
    EXPECT_EQ(WTERMSIG(*status), GetParam());
    run.expectModesAsFound();
    // The leaving text went to the terminal itself and ends in a line feed, so it can be read as a
    // line even after the child has gone.
    run.expectLines({"left the screen"});
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         ::testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGABRT),
                         [](const ::testing::TestParamInfo<int>& param) {
                             // The abbreviation has no "SIG" in front, so SIGTERM's case is named
                             // "TERM".
                             return std::string(sigabbrev_np(param.param));
                         });

TEST(Keyboard, DivideByZeroReportsR6003AndExits255) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    PtyChild child(PtyChild::Session::Own, [&report](const ChildSide& side) {
        // Standard output goes to the pipe, which keeps the error text apart from what the
        // terminal receives.
        dup2(report[1], STDOUT_FILENO);
        close(report[0]);
        ProgramSignals signals;
        RawTerminal raw(STDIN_FILENO, signals.registry());
        side.say("ready");
        // The handler is expected to end the child with status 255; if raise returned, the 1 below
        // would fail that check.
        raise(SIGFPE);
        return 1;
    });
    // The parent gives up its write end so that, once the child is gone, the read below returns
    // even if no text was written.
    close(report[1]);
    const termios found = child.modes();
    child.go();
    EXPECT_EQ(child.nextLine(), "ready");
    const std::optional<int> status = child.awaitStatus();
    ASSERT_TRUE(status.has_value()) << "the child did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << "wait status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 255);
    EXPECT_EQ(modesDifference(found, child.modes()), "");
    std::string text(128, '\0');
    // The child has already ended, so whatever it wrote is waiting in the pipe, and one read into
    // 128 bytes takes the whole 47-byte message.
    const ssize_t got = read(report[0], text.data(), text.size());
    close(report[0]);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    EXPECT_EQ(text, "\r\nrun-time error R6003\r\n- integer divide by 0\r\n");
}

TEST(Keyboard, StopFromOutsideHandsBackAndContinueTakesTheTerminalAgain) {
    // SIGTSTP does not stop a process whose process group is orphaned, so this child has to run as
    // a job of the parent.
    KeyboardChild run(PtyChild::Session::ParentsJob);
    // The constructor has already read "ready", so these are the raw modes, kept to compare with
    // those after the continue.
    const termios raw = run.child.modes();
    run.child.signal(SIGTSTP);
    const std::optional<int> stopped = run.child.awaitStatus();
    ASSERT_TRUE(stopped.has_value()) << "the child did not stop";
    ASSERT_TRUE(WIFSTOPPED(*stopped)) << "wait status " << *stopped;
    EXPECT_EQ(WSTOPSIG(*stopped), SIGTSTP);
    run.expectModesAsFound();
    run.expectLines({"left the screen"});

    run.child.signal(SIGCONT);
    // The first line is written by the registry when it resumes, the second by the key loop when
    // it sees the number of continues change.
    run.expectLines({"took the screen", "resumed"});
    EXPECT_EQ(modesDifference(raw, run.child.modes()), "");
    run.child.type("x ");
    run.expectLines({"key 78", "key 20"});
    run.expectNormalEnd();
    run.expectModesAsFound();
}

TEST(StandardStreams, AreFoundToBeTheConsoleOrRedirected) {
    PtyChild child(PtyChild::Session::Own, [](const ChildSide& side) {
        const auto tell = [&side] {
            const StandardStreams found = findStandardStreams();
            side.say(std::string("input ") + (found.inputIsConsole ? "console" : "redirected") + ", output " +
                     (found.outputIsConsole ? "console" : "redirected"));
        };
        tell();
        // Each dup2 swaps one stream for /dev/null while the other stays as it was, so the lines
        // show that input and output are judged separately.
        const int nothing = open("/dev/null", O_RDWR);
        dup2(nothing, STDIN_FILENO);
        tell();
        dup2(nothing, STDOUT_FILENO);
        tell();
        return 0;
    });
    // One go is enough here, as this child does not call awaitGo.
    child.go();
    EXPECT_EQ(child.nextLine(), "input console, output console");
    EXPECT_EQ(child.nextLine(), "input redirected, output console");
    EXPECT_EQ(child.nextLine(), "input redirected, output redirected");
}

}  // namespace
}  // namespace glimmer
