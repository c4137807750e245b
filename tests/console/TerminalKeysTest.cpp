/*
 * Checks how TerminalKeys sorts what arrives at a raw pseudo-terminal into keys, which come out of
 * pollKey and waitKey, and terminal replies, which come out of takeReply. Text typed at the master
 * plays both the user and the answering terminal. Since a poll does not wait, tests first wait for
 * the text to arrive where timing matters.
 */
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "support/KeyPollPrinter.h"

#include "platform/console/RawTerminal.h"
#include "platform/console/TerminalKeys.h"
#include "support/Pty.h"

namespace glimmer {
namespace {

using namespace std::chrono_literals;
using test::PseudoTerminal;

class TerminalKeysTest : public ::testing::Test {
protected:
    // The order of these members counts: the terminal is built first and destroyed last, after the
    // modes on its slave have been restored.
    PseudoTerminal terminal;
    RawTerminal raw{terminal.slave()};
    TerminalKeys keys{terminal.slave()};
};

TEST_F(TerminalKeysTest, NothingTypedGivesTheEmptyResult) {
    EXPECT_EQ(keys.pollKey(), KeyPoll::nothing());
    EXPECT_FALSE(keys.waitReadable(10ms));
    EXPECT_EQ(keys.pollKey(), KeyPoll::nothing());
}

TEST_F(TerminalKeysTest, PollRightAfterALoneEscapeGivesTheEscapeKey) {
    terminal.type("\x1b");
    // This waits without going through keys, so the poll below is the first to meet the escape.
    ASSERT_TRUE(terminal.awaitArrival());
    EXPECT_EQ(keys.pollKey(), KeyPoll::typed("\x1b"));
}

TEST_F(TerminalKeysTest, DiscardThrowsAwayKeysAndABegunSequence) {
    // The sequence is left unfinished. If its start survived the discard, the "x" would be taken
    // as its continuation.
    terminal.type("abc\x1b[1;");
    ASSERT_TRUE(keys.waitReadable(5s));
    keys.discardTyped();
    terminal.type("x");
    EXPECT_EQ(keys.waitKey(), "x");
    EXPECT_EQ(keys.pollKey(), KeyPoll::nothing());
}

TEST_F(TerminalKeysTest, AnswersAwaitedAreNoKeysButKeysTypedBeforeStay) {
    terminal.type("a");
    ASSERT_TRUE(terminal.awaitArrival());
    keys.expectAnswers(true);
    // The text before the escape is no key while answers are awaited and is dropped, whereas the
    // "a" that arrived before expectAnswers(true) is still there to poll.
    terminal.type("1;2c junk \x1b[?1;2c");
    ASSERT_TRUE(keys.waitReadable(5s));
    EXPECT_EQ(keys.takeReply(), "\x1b[?1;2c");
    keys.expectAnswers(false);
    EXPECT_EQ(keys.pollKey(), KeyPoll::typed("a"));
    EXPECT_EQ(keys.pollKey(), KeyPoll::nothing());
}

TEST_F(TerminalKeysTest, RepliesAreKeptApartFromKeys) {
    // The reply sits between two keys, so the second wait has to step over it and keep it for
    // takeReply.
    terminal.type("a\x1b[?62;22cb");
    EXPECT_EQ(keys.waitKey(), "a");
    EXPECT_EQ(keys.waitKey(), "b");
    EXPECT_EQ(keys.takeReply(), "\x1b[?62;22c");
    EXPECT_EQ(keys.takeReply(), std::nullopt);
}

TEST_F(TerminalKeysTest, AReplyAloneEndsAWaitForInput) {
    terminal.type("\x1b[?1;2c");
    ASSERT_TRUE(keys.waitReadable(5s));
    EXPECT_EQ(keys.takeReply(), "\x1b[?1;2c");
    EXPECT_EQ(keys.pollKey(), KeyPoll::nothing());
}

TEST_F(TerminalKeysTest, HangUpEndsTheKeysAfterThoseTypedBefore) {
    terminal.type("a");
    // The "a" must have arrived before the master closes, for the test to show that the end is
    // reported after it.
    ASSERT_TRUE(keys.waitReadable(5s));
    terminal.closeMaster();
    EXPECT_EQ(keys.pollKey(), KeyPoll::typed("a"));
    EXPECT_EQ(keys.pollKey(), KeyPoll::ended());
    EXPECT_EQ(keys.waitKey(), std::nullopt);
}

TEST(TerminalKeysWake, WakeDescriptorEndsTheWaitEarly) {
    PseudoTerminal terminal;
    RawTerminal raw(terminal.slave());
    int wake[2];
    ASSERT_EQ(pipe(wake), 0);
    TerminalKeys keys(terminal.slave(), wake[0]);
    // The byte is in the pipe before the wait begins, so the wait gives false long before its 10
    // seconds; the 5-second limit leaves room for a slow machine.
    ASSERT_EQ(write(wake[1], "c", 1), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(keys.waitReadable(10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    close(wake[0]);
    close(wake[1]);
}

}  // namespace
}  // namespace glimmer
