// The contracts every display and every key source of the program keeps, whatever its viewer, each
// run over every implementation it applies to (see Subjects.h): the window, the terminal display
// in kitty images, sixel images and symbols, the terminal's keys on their own, memory and the page.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "Subjects.h"
#include "scene/Pacer.h"
#include "support/CaseName.h"
#include "support/KeyPollPrinter.h"

namespace glimmer {
namespace {

using namespace std::chrono_literals;
using test::Maker;
using test::makersThat;

Coord px(int value) {
    return static_cast<Coord>(value);
}

class Contract : public testing::TestWithParam<Maker> {
protected:
    void SetUp() override {
        subject = GetParam().make();
        if (subject->display() != nullptr) {
            subject->settle();
            subject->sentSinceLastLook();
        }
    }
    // Checked, and so seen checked by gcc 12's optimiser, which otherwise warns of a null pointer.
    Display& display() { return *checked(subject->display()); }
    KeySource& keys() { return *checked(subject->keys()); }
    Screen& screen() { return subject->screen(); }
    // Presents and lets the viewer take all of it.
    std::size_t presentAndLook() {
        display().present();
        subject->settle();
        return subject->sentSinceLastLook();
    }

    std::unique_ptr<test::Subject> subject;

private:
    template <typename Interface>
    static Interface* checked(Interface* given) {
        if (given == nullptr) {
            throw std::logic_error("the subject under test has no such interface");
        }
        return given;
    }
};

// Polls the fifteen oldest of the twenty typed, in the order typed, then finds no more: the
// sixteenth and later were dropped. A key typed once there is room again is kept, and a wait for
// a key gives it.
void expectFifteenOfTwentyKept(test::Subject& subject, KeySource& keys) {
    for (char key = 'a'; key < 'a' + 15; ++key) {
        EXPECT_EQ(keys.pollKey(), KeyPoll::typed(std::string(1, key)));
    }
    EXPECT_EQ(keys.pollKey(), KeyPoll::nothing()) << "the sixteenth and later are dropped";
    subject.type("z");
    EXPECT_EQ(keys.waitKey(), "z") << "a key typed once there is room again";
    EXPECT_EQ(keys.pollKey(), KeyPoll::nothing());
}

constexpr std::string_view kTwentyKeys = "abcdefghijklmnopqrst";

// --- Every key source -----------------------------------------------------------------------------

class KeySourceContract : public Contract {};

TEST_P(KeySourceContract, KeepsTheFifteenKeysTypedFirstInTheirOrderAndDropsTheRest) {
    subject->type(kTwentyKeys);
    expectFifteenOfTwentyKept(*subject, keys());
}

INSTANTIATE_TEST_SUITE_P(Contracts, KeySourceContract, testing::ValuesIn(makersThat(test::TakesKeys)),
                         test::CaseName{});

// --- Every display --------------------------------------------------------------------------------

class DisplayContract : public Contract {};

TEST_P(DisplayContract, HandBackTwiceIsSafeAndTheSecondDoesNothing) {
    display().handBack();
    subject->sentSinceLastLook();
    display().handBack();
    EXPECT_EQ(subject->sentSinceLastLook(), 0U) << "the second hand-back sent something";
    EXPECT_EQ(presentAndLook(), 0U) << "a present with nothing changed after the hand-back sent something";
    const auto start = std::chrono::steady_clock::now();
    display().waitUntil(start + 30ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms)
        << "a wait after the hand-back still waits: the "
           "report's prompt uses it";
}

TEST_P(DisplayContract, AfterAPaletteChangeTheNextPresentSendsTheWholePicture) {
    screen().fillBox(px(100), px(50), px(300), px(200), 4);
    EXPECT_GT(presentAndLook(), 0U);
    ASSERT_EQ(subject->viewerDifference(), "") << "before the palette change";

    // Only a small box is drawn: everything else shows anew only through the new background,
    // and a pixel of the first box, whose colour stays, only through a whole picture.
    subject->spoilViewer(200, 100);
    screen().fillBox(px(10), px(10), px(20), px(20), 2);
    screen().setColours(std::nullopt, 1);
    EXPECT_GT(presentAndLook(), 0U);
    EXPECT_EQ(subject->viewerDifference(), "") << "after the palette change";
}

TEST_P(DisplayContract, APresentWithNothingChangedSendsNothing) {
    EXPECT_EQ(presentAndLook(), 0U);
    display().waitUntil(std::chrono::steady_clock::now() + 1ms);
    EXPECT_EQ(presentAndLook(), 0U) << "after a wait";
    EXPECT_EQ(subject->viewerDifference(), "");
}

// A wait whose deadline has gone by must not wait at all (a poll given the negative time left
// would wait for ever).
TEST_P(DisplayContract, AWaitWithADeadlinePastReturnsAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(display().waitUntil(start - 1s), Viewer::Here);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

INSTANTIATE_TEST_SUITE_P(Contracts, DisplayContract, testing::ValuesIn(makersThat(test::ShowsPictures)),
                         test::CaseName{});

// --- Displays that know what their viewer has seen ------------------------------------------------

class SeeingDisplayContract : public Contract {};

TEST_P(SeeingDisplayContract, ChangesGoOutInOneRefreshAndTheSamePixelsAgainInNone) {
    const int before = subject->refreshes().value();
    screen().fillBox(px(1), px(1), px(5), px(5), 4);
    screen().fillBox(px(9), px(9), px(20), px(20), 5);
    EXPECT_GT(presentAndLook(), 0U);
    EXPECT_EQ(subject->refreshes(), before + 1) << "the changes between two presents go out as one";

    screen().fillBox(px(1), px(1), px(5), px(5), 4);
    EXPECT_EQ(presentAndLook(), 0U) << "drawing the same pixels again shows nothing new";
    EXPECT_EQ(subject->refreshes(), before + 1);
    EXPECT_EQ(subject->viewerDifference(), "");
}

INSTANTIATE_TEST_SUITE_P(Contracts, SeeingDisplayContract,
                         testing::ValuesIn(makersThat(test::ShowsPictures | test::RemembersSeen)),
                         test::CaseName{});

// --- Displays that are their run's key source -----------------------------------------------------

class KeyedDisplayContract : public Contract {};

TEST_P(KeyedDisplayContract, KeysTakenInByAWaitKeepTheFifteenFirst) {
    subject->type(kTwentyKeys);
    display().waitUntil(std::chrono::steady_clock::now() + 200ms);
    expectFifteenOfTwentyKept(*subject, keys());
}

// Counts the waits of the display it stands for.
class CountedWaits final : public Display {
public:
    explicit CountedWaits(Display& display) : m_display(display) {}
    bool canShowMode9() override { return true; }
    void screenChanged() override {}
    void present() override { m_display.present(); }
    Viewer waitUntil(Deadline deadline) override {
        ++waits;
        return m_display.waitUntil(deadline);
    }
    void handBack() override {}
    int waits = 0;

private:
    Display& m_display;
};

// A key the display has taken in waits in the buffer for the poll: it wakes no wait after that,
// or a pause would spin until the poll.
TEST_P(KeyedDisplayContract, AKeyWaitingForThePollCutsNoLaterWaitShort) {
    subject->type("a");
    display().waitUntil(std::chrono::steady_clock::now() + 200ms);

    CountedWaits counted(display());
    Pacer alone(counted);
    const auto start = std::chrono::steady_clock::now();
    alone.pause(300ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_LE(counted.waits, 2) << "waits in one pause with a key waiting";
    EXPECT_EQ(keys().pollKey(), KeyPoll::typed("a")) << "the key still waits for its poll";
}

INSTANTIATE_TEST_SUITE_P(Contracts, KeyedDisplayContract,
                         testing::ValuesIn(makersThat(test::ShowsPictures | test::TakesKeys)),
                         test::CaseName{});

}  // namespace
}  // namespace glimmer
