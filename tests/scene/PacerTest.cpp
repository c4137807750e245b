// The pacer as the one owner of time: what a pause does in which order, how long it waits, what
// ends it early, and how several displays and observers share one run.

#include "scene/Pacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/CaseName.h"
#include "support/FakeTime.h"

namespace glimmer {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

// A display whose waits end as scripted: each wake comes `after` into the wait (or at the
// deadline, whichever is first); a wait with no script left lasts to its deadline.
class ScriptedDisplay final : public Display {
public:
    ScriptedDisplay(std::string name, Log& log, test::FakeTime& time)
        : m_name(std::move(name)), m_log(log), m_time(time) {}

    bool canShowMode9() override { return true; }
    void screenChanged() override {}
    void present() override { m_log.push_back(m_name + " present"); }
    // The log entry is made before the clock moves, so it holds the time the pacer asked for: with
    // 250 ms left and a wake of 30 it reads wait 250, and the clock then stands 30 ms later.
    Viewer waitUntil(Deadline deadline) override {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - m_time.now());
        m_log.push_back(m_name + " wait " + std::to_string(left.count()));
        Deadline until = deadline;
        if (!wakes.empty()) {
            until = std::min(deadline, m_time.now() + wakes.front());
            wakes.pop_front();
        }
        m_time.sleeper()(until);
        // The count is raised before the comparison, so the first wait is number 1 and a
        // goneAfterWaits of 0 matches no wait.
        return goneAfterWaits == ++m_waits ? Viewer::Gone : Viewer::Here;
    }
    void handBack() override { m_log.push_back(m_name + " handBack"); }

    std::deque<std::chrono::milliseconds> wakes;
    int goneAfterWaits = 0;  // the viewer goes with this wait; 0: never

private:
    std::string m_name;
    Log& m_log;
    test::FakeTime& m_time;
    int m_waits = 0;
};

class LoggedObserver final : public PauseObserver {
public:
    explicit LoggedObserver(Log& log) : m_log(log) {}
    void stood(const Screen& /*screen*/, std::chrono::milliseconds length) override {
        m_log.push_back("stood " + std::to_string(length.count()));
    }

private:
    Log& m_log;
};

struct EndAsked final : std::exception {};

// Ends the run at the check it is told to.
class CountingEndWatch final : public EndWatch {
public:
    explicit CountingEndWatch(Log& log) : m_log(log) {}
    // The entry is logged before the throw, so the check that ends a run is still the last entry.
    void checkEnd() override {
        m_log.emplace_back("check");
        if (++m_checks == endAtCheck) {
            throw EndAsked{};
        }
    }
    int endAtCheck = 0;

private:
    Log& m_log;
    int m_checks = 0;
};

// Members are built in this order: the log and the clock must come before the display, observer
// and end watch that keep references to them, and those before the pacer.
struct Paced {
    Log log;
    test::FakeTime time;
    ScriptedDisplay shows{"shows", log, time};
    LoggedObserver observer{log};
    CountingEndWatch endWatch{log};
    Pacer pacer{shows, &endWatch, time.clock()};
    Screen screen{shows};

    Paced() {
        pacer.observe(observer);
        pacer.attach(screen);
    }
};

TEST(Pacer, APausePresentsThenTellsTheObserversThenWaitsTheWholeLengthInOneWait) {
    Paced p;
    const Deadline start = p.time.now();
    p.pacer.pause(60s);
    EXPECT_EQ(p.log,
              (Log{"shows present", "stood 60000", "check", "shows wait 60000", "check", "shows present"}));
    EXPECT_EQ(p.time.now() - start, 60s) << "no slices: one wait to the deadline";
}

TEST(Pacer, AWakeBeforeTheDeadlinePresentsAndWaitsOnForWhatIsLeft) {
    Paced p;
    // The first wake leaves 250 - 30 = 220 ms and the second 220 - 100 = 120; the script is then
    // empty and the third wait runs to the deadline. Wakes do not lengthen the pause, and the
    // observers hear of it once.
    p.shows.wakes = {30ms, 100ms};
    p.pacer.pause(250ms);
    EXPECT_EQ(p.log, (Log{"shows present", "stood 250", "check", "shows wait 250", "check", "shows present",
                          "check", "shows wait 220", "check", "shows present", "check", "shows wait 120",
                          "check", "shows present"}));
}

TEST(Pacer, APauseOfNothingStillWaitsOnce) {
    Paced p;
    // The deadline is already reached, yet both checks and one wait of 0 ms still happen.
    p.pacer.pause(0ms);
    EXPECT_EQ(p.log, (Log{"shows present", "stood 0", "check", "shows wait 0", "check", "shows present"}));
}

struct EndCase {
    const char* name;
    int endAtCheck;
    int waits;  // how many waits began before the end
};

void PrintTo(const EndCase& endCase, std::ostream* out) {
    *out << endCase.name;
}

class PacerEnd : public testing::TestWithParam<EndCase> {};

// Checks come in pairs around each wait: check 1 is before any wait, check 2 after the first and
// check 4 after the second. The short wakes keep a pause of 1 s going through several waits.
TEST_P(PacerEnd, ARequestToEndSeenBeforeOrAfterAWaitEndsThePauseThere) {
    Paced p;
    p.shows.wakes = {10ms, 10ms, 10ms};
    p.endWatch.endAtCheck = GetParam().endAtCheck;
    EXPECT_THROW(p.pacer.pause(1s), EndAsked);
    int waits = 0;
    for (const std::string& entry : p.log) {
        // Searching backwards from position 0 can match only at the start of the entry.
        waits += entry.rfind("shows wait", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(waits, GetParam().waits);
    EXPECT_EQ(p.log.back(), "check") << "nothing after the check that ended it";
}

INSTANTIATE_TEST_SUITE_P(Cases, PacerEnd,
                         testing::Values(EndCase{"BeforeTheFirstWait", 1, 0}, EndCase{"WokenByIt", 2, 1},
                                         EndCase{"AfterALaterWake", 4, 2}),
                         test::CaseName{});

TEST(Pacer, AViewerGoneEndsThePauseEarly) {
    Paced p;
    p.shows.wakes = {10ms};
    p.shows.goneAfterWaits = 1;
    const Deadline start = p.time.now();
    p.pacer.pause(10s);
    // The wait that reports Gone ended after 10 ms; the remaining 9990 ms are given up, but one
    // last present still follows.
    EXPECT_EQ(p.time.now() - start, 10ms);
    EXPECT_EQ(p.log.back(), "shows present");
}

TEST(Pacer, OtherDisplaysAnswerAfterEveryWaitWithoutWaitingAndAllShowAndGoBack) {
    Paced p;
    ScriptedDisplay also{"also", p.log, p.time};
    p.pacer.alsoShow(also);
    // The wake at 40 ms makes two rounds, with 100 and then 60 ms left. The second display is
    // asked with a deadline already reached, hence its 0, so it adds nothing to the pause.
    p.shows.wakes = {40ms};
    p.pacer.pause(100ms);
    p.pacer.handBack();
    EXPECT_EQ(p.log,
              (Log{"shows present", "also present", "stood 100", "check", "shows wait 100", "also wait 0",
                   "check", "shows present", "also present", "check", "shows wait 60", "also wait 0", "check",
                   "shows present", "also present", "shows handBack", "also handBack"}));
}

TEST(Pacer, AWaitOfItsOwnTellsNoObserver) {
    Paced p;
    // Unlike pause, this has no opening present and no stood entry; the checks around the wait and
    // the present after it remain.
    p.pacer.waitAtMost(50ms);
    EXPECT_EQ(p.log, (Log{"check", "shows wait 50", "check", "shows present"}));
}

}  // namespace
}  // namespace glimmer
