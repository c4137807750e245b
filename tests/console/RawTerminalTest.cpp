/*
 * Runs RawTerminal on a pseudo-terminal and RestoreRegistry on a pipe, to check what they change
 * and give back. The terminal tests take snapshots of the modes through the slave before, during
 * and after, and compare them with modesDifference, where an empty text means equal. The registry
 * tests register short marks, so the order of the bytes in the pipe shows the order in which
 * entries were handed back or resumed. One test joins the two: a RawTerminal given a registry has
 * its modes switched by handBackAll and resumeAll.
 */
#include <unistd.h>

#include <ostream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/console/RawTerminal.h"
#include "platform/console/RestoreRegistry.h"
#include "support/Pty.h"

namespace glimmer {
namespace {

using test::modesDifference;
using test::PseudoTerminal;

termios modesOf(int fd) {
    termios modes{};
    tcgetattr(fd, &modes);
    return modes;
}

// Some other modes, as a shell might set them after the program handed the terminal back.
void setOtherModes(int fd) {
    termios other = modesOf(fd);
    other.c_lflag &= ~static_cast<tcflag_t>(ECHOK);
    other.c_cc[VERASE] = 8;
    tcsetattr(fd, TCSANOW, &other);
}

struct ModeCase {
    const char* name;
    tcflag_t termios::*field;
    tcflag_t flag;
    bool set;

    // GoogleTest finds this by argument-dependent lookup and prints the case's name in place of
    // the struct's raw bytes.
    friend void PrintTo(const ModeCase& shown, std::ostream* out) { *out << shown.name; }
};

class RawModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(RawModes, AreInForceWhileRaw) {
    PseudoTerminal terminal;
    const RawTerminal raw(terminal.slave());
    const termios modes = modesOf(terminal.slave());
    // The pointer to member lets one test body read the input, output or local flags. For EchoOff,
    // c_lflag masked with ECHO must give 0, so the comparison yields false, which equals the
    // case's set.
    EXPECT_EQ((modes.*GetParam().field & GetParam().flag) != 0, GetParam().set);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, RawModes,
    ::testing::Values(ModeCase{"SignalKeysOff", &termios::c_lflag, ISIG, false},
                      ModeCase{"LineEditingOff", &termios::c_lflag, ICANON, false},
                      ModeCase{"EchoOff", &termios::c_lflag, ECHO, false},
                      ModeCase{"ExtendedKeysOff", &termios::c_lflag, IEXTEN, false},
                      ModeCase{"FlowControlOff", &termios::c_iflag, IXON, false},
                      ModeCase{"EnterStaysCarriageReturn", &termios::c_iflag, ICRNL, false},
                      ModeCase{"OutputProcessingOn", &termios::c_oflag, OPOST, true}),
    [](const ::testing::TestParamInfo<ModeCase>& param) { return std::string(param.param.name); });

TEST(RawTerminal, ReadsOneByteAtATimeWithoutATimer) {
    PseudoTerminal terminal;
    const RawTerminal raw(terminal.slave());
    const termios modes = modesOf(terminal.slave());
    // With a minimum of 1 and a time of 0, a read waits for the first byte however long that takes
    // and then returns.
    EXPECT_EQ(modes.c_cc[VMIN], 1);
    EXPECT_EQ(modes.c_cc[VTIME], 0);
}

TEST(RawTerminal, RestorePutsBackTheFoundModesOnce) {
    PseudoTerminal terminal;
    const termios found = modesOf(terminal.slave());
    {
        RawTerminal raw(terminal.slave());
        raw.restore();
        EXPECT_EQ(modesDifference(found, modesOf(terminal.slave())), "");
        // The modes are changed between the two restores because putting the same modes back twice
        // could not be told from doing it once. The end of the block then runs the destructor too,
        // so the check below covers both.
        setOtherModes(terminal.slave());
        raw.restore();
    }
    EXPECT_NE(modesDifference(found, modesOf(terminal.slave())), "")
        << "a second restore, or the destructor, undid modes set after the first";
}

TEST(RawTerminal, DestructorRestores) {
    PseudoTerminal terminal;
    const termios found = modesOf(terminal.slave());
    { const RawTerminal raw(terminal.slave()); }
    EXPECT_EQ(modesDifference(found, modesOf(terminal.slave())), "");
}

TEST(RawTerminal, SomethingNotATerminalIsRefused) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The braces matter: with parentheses the statement would declare an array called ends instead
    // of constructing a RawTerminal from the descriptor.
    EXPECT_THROW(RawTerminal{ends[0]}, std::system_error);
    close(ends[0]);
    close(ends[1]);
}

TEST(RawTerminal, RegisteredModesComeBackOnHandBackUntilRestored) {
    PseudoTerminal terminal;
    RestoreRegistry registry;
    const termios found = modesOf(terminal.slave());
    RawTerminal raw(terminal.slave(), registry);
    const termios rawModes = modesOf(terminal.slave());

    // The RawTerminal is still alive here, so the registry alone brings the found modes back, and
    // resumeAll must return to the very modes that were raw before.
    registry.handBackAll();
    EXPECT_EQ(modesDifference(found, modesOf(terminal.slave())), "");
    registry.resumeAll();
    EXPECT_EQ(modesDifference(rawModes, modesOf(terminal.slave())), "");

    raw.restore();
    // After restore the entry must do nothing more. Modes set since then would be overwritten if
    // handBackAll still acted on it.
    setOtherModes(terminal.slave());
    const termios other = modesOf(terminal.slave());
    registry.handBackAll();
    EXPECT_EQ(modesDifference(other, modesOf(terminal.slave())), "");
}

class RestoreRegistryTest : public ::testing::Test {
protected:
    RestoreRegistryTest() {
        if (pipe(ends) != 0) {
            throw std::runtime_error("cannot make a pipe");
        }
    }
    ~RestoreRegistryTest() override {
        close(ends[0]);
        close(ends[1]);
    }
    std::string written() {
        std::string bytes(4096, '\0');
        // Closing the write end first makes the read return 0 when nothing was written, where it
        // would otherwise block. The -1 keeps the destructor from closing that number again. As
        // the pipe cannot be written to afterwards, call this last in a test.
        close(ends[1]);
        ends[1] = -1;
        const ssize_t got = read(ends[0], bytes.data(), bytes.size());
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return bytes;
    }

    int ends[2]{-1, -1};
    RestoreRegistry registry;
};

TEST_F(RestoreRegistryTest, HandsBackNewestFirstAndResumesOldestFirst) {
    const RestoreRegistration first = registry.addHandBackBytes(ends[1], "1", "a");
    const RestoreRegistration second = registry.addHandBackBytes(ends[1], "2", "b");
    registry.handBackAll();
    registry.resumeAll();
    // handBackAll writes "2" and then "1", newest first; resumeAll writes "a" and then "b", oldest
    // first.
    EXPECT_EQ(written(), "21ab");
}

TEST_F(RestoreRegistryTest, CancelledEntriesStaySilentAndFreeTheirSlot) {
    RestoreRegistration first = registry.addHandBackBytes(ends[1], "1", "");
    RestoreRegistration second = registry.addHandBackBytes(ends[1], "2", "");
    second.cancel();
    { const RestoreRegistration third = registry.addHandBackBytes(ends[1], "3", ""); }
    const RestoreRegistration fourth = registry.addHandBackBytes(ends[1], "4", "");
    registry.handBackAll();
    // The second entry was cancelled and the third ended with its block, so the fourth, now the
    // newest, writes "4" before the first writes "1".
    EXPECT_EQ(written(), "41");
}

TEST_F(RestoreRegistryTest, RefusesWhatItCannotHold) {
    EXPECT_THROW(
        (void)registry.addHandBackBytes(ends[1], std::string(RestoreRegistry::kMaxBytes + 1, 'x'), ""),
        std::length_error);
    // The vector keeps the registrations alive. Dropped at once, each would give its slot back and
    // the registry would never fill up.
    std::vector<RestoreRegistration> held;
    for (std::size_t slot = 0; slot < RestoreRegistry::kSlots; ++slot) {
        held.push_back(registry.addHandBackBytes(ends[1], "x", ""));
    }
    EXPECT_THROW((void)registry.addHandBackBytes(ends[1], "x", ""), std::length_error);
}

}  // namespace
}  // namespace glimmer
