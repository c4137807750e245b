// What the service lets one address, and everyone, open, and when a connection's time is up: the
// limits on a clock the test moves, step by step through scripts of connections.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/ssh/AddressLimits.h"
#include "platform/ssh/ConnectionDeadlines.h"
#include "support/CaseName.h"

namespace glimmer {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

// One or more connections at one moment, from one address, each refused for `refusal` (null:
// admitted); one kept stays open to the end of the script, any other ends at once.
struct Step {
    // Counted from the start of the script, not from the step before, so the values in a script
    // must not go down.
    int atMs;
    std::string address;
    // All of these are tried at the same moment, with no refill between them.
    int times;
    const char* refusal;
    bool kept = false;
};

struct LimitsCase {
    std::string name;
    // Empty braces take the type's own defaults, which the first two scripts pin: eight open per
    // address, a burst of ten, and one more each second.
    AddressLimitFigures figures;
    std::vector<Step> steps;
};

constexpr const char* kAdmitted = nullptr;
constexpr const char* kTooMany = AddressLimits::kTooManyFromAddress;
constexpr const char* kTooFast = AddressLimits::kTooFastFromAddress;
constexpr const char* kFull = AddressLimits::kTooManyInAll;

// Lets refusals be compared by their text, with a word for null, from which a std::string must not
// be built.
std::string said(const char* refusal) {
    return refusal == nullptr ? "admitted" : refusal;
}

class LimitsTest : public ::testing::TestWithParam<LimitsCase> {};

TEST_P(LimitsTest, AdmitsAndRefusesAsTheScriptSays) {
    // The limits read this variable through the lambda's reference, so setting it moves their
    // clock. It is declared first so that it outlives them.
    TimePoint now{};
    AddressLimits limits(GetParam().figures, [&now] { return now; });
    // Holding an admission is what keeps a connection open. Declared after limits, this list is
    // destroyed before it, so the kept admissions are gone before the object that counts them.
    std::vector<std::unique_ptr<AddressLimits::Admission>> open;
    for (std::size_t index = 0; index < GetParam().steps.size(); ++index) {
        const Step& step = GetParam().steps[index];
        now = TimePoint{} + std::chrono::milliseconds(step.atMs);
        for (int time = 0; time < step.times; ++time) {
            // Declared inside the loop, so an admission that is not moved out below is destroyed
            // at the end of this pass and its connection ends before the next try.
            AddressLimits::Verdict verdict = limits.admit(step.address);
            ASSERT_EQ(said(verdict.refusal), said(step.refusal))
                << "step " << index << ", connection " << time << " from " << step.address;
            // An admission must come with each admitted connection and with no refused one.
            ASSERT_EQ(verdict.admission != nullptr, step.refusal == nullptr);
            if (step.kept) {
                open.push_back(std::move(verdict.admission));
            }
        }
    }
    // Only kept connections may still count; a place not given back by a finished one would show
    // up here.
    EXPECT_EQ(limits.connections(), open.size());
}

// Figures small enough for a script to reach each limit, in the proportions the service uses.
AddressLimitFigures figures(std::size_t perAddress, double burst, double perSecond, std::size_t inAll) {
    AddressLimitFigures figures;
    figures.mostPerAddress = perAddress;
    figures.burst = burst;
    figures.perSecond = perSecond;
    figures.mostInAll = inAll;
    return figures;
}

INSTANTIATE_TEST_SUITE_P(Scripts, LimitsTest,
                         ::testing::Values(LimitsCase{"EightAtOnceFromOneAddressThenAnotherStillGetsIn",
                                                      {},
                                                      {{0, "10.0.0.1", 8, kAdmitted, true},
                                                       {0, "10.0.0.1", 1, kTooMany},
                                                       {0, "10.0.0.2", 1, kAdmitted, true},
                                                       // Refused for its count, it kept its tokens: one more
                                                       // in a row is not too fast.
                                                       {5, "10.0.0.1", 1, kTooMany}}},
                                           LimitsCase{"ABurstOfTenThenOneASecond",
                                                      {},
                                                      {{0, "10.0.0.1", 10, kAdmitted},
                                                       {0, "10.0.0.1", 1, kTooFast},
                                                       {999, "10.0.0.1", 1, kTooFast},
                                                       {1000, "10.0.0.1", 1, kAdmitted},
                                                       {1000, "10.0.0.1", 1, kTooFast},
                                                       {1000, "10.0.0.2", 10, kAdmitted},
                                                       // Ten seconds refill the whole burst and no more.
                                                       {12000, "10.0.0.1", 10, kAdmitted},
                                                       {12000, "10.0.0.1", 1, kTooFast},
                                                       {60000, "10.0.0.1", 10, kAdmitted},
                                                       {60000, "10.0.0.1", 1, kTooFast}}},
                                           LimitsCase{"TheCapOnEveryoneComesFirst",
                                                      figures(2, 10, 1, 3),
                                                      {{0, "10.0.0.1", 2, kAdmitted, true},
                                                       {0, "10.0.0.2", 1, kAdmitted, true},
                                                       {0, "10.0.0.3", 1, kFull},
                                                       {0, "10.0.0.1", 1, kFull}}},
                                           LimitsCase{"ConnectionsThatEndGiveTheirPlaceBack",
                                                      figures(2, 100, 1, 3),
                                                      {{0, "10.0.0.1", 50, kAdmitted},
                                                       {0, "10.0.0.1", 2, kAdmitted, true},
                                                       {0, "10.0.0.1", 1, kTooMany},
                                                       {0, "10.0.0.2", 1, kAdmitted, true},
                                                       {0, "10.0.0.3", 1, kFull}}}),
                         test::CaseName{});

// An address may be forgotten only when a newcomer would be treated the same: nothing open and a
// full bucket. Dropping it sooner would hand back a burst already spent.
TEST(Limits, ForgetsEveryAddressThatHasNothingOpenAndAFullBucket) {
    TimePoint now{};
    AddressLimits limits({}, [&now] { return now; });
    // Held on purpose, so this address stays on the list even once its bucket is full.
    std::unique_ptr<AddressLimits::Admission> staying = std::move(limits.admit("10.0.0.1").admission);
    for (int address = 2; address < 1000; ++address) {
        // The admission is a temporary, so each connection ends within this statement but has used
        // one of its ten tokens. Addresses 2 to 999 make 998, and the held one makes 999.
        EXPECT_NE(limits.admit("10.0.0." + std::to_string(address)).admission, nullptr);
    }
    EXPECT_EQ(limits.addressesKept(), 999U);
    // At one token a second the buckets now hold 9.999 of 10, just too little to be forgotten.
    now += 999ms;
    EXPECT_EQ(limits.addressesKept(), 999U) << "a bucket a little short of full is kept";
    now += 1ms;
    EXPECT_EQ(limits.addressesKept(), 1U) << "only the address with a connection open";
    staying.reset();
    // With the last connection closed and its bucket full, nothing is left to remember.
    now += 1s;
    EXPECT_EQ(limits.addressesKept(), 0U);
    EXPECT_EQ(limits.connections(), 0U);
}

// What a connection has reached, and when; then the moment asked about and what has passed.
struct DeadlineCase {
    std::string name;
    // Seconds after acceptance, as for viewingAtS; empty means the stage was not reached.
    std::optional<int> authenticatedAtS;
    std::optional<int> viewingAtS;
    std::chrono::milliseconds askedAt;
    // Empty when no time has run out yet.
    std::optional<Overdue> expected;
};

class DeadlineTest : public ::testing::TestWithParam<DeadlineCase> {};

TEST_P(DeadlineTest, SaysWhichTimeHasPassed) {
    const DeadlineCase& deadline = GetParam();
    const TimePoint accepted{};
    ConnectionDeadlines deadlines(accepted);
    // Stages are reported in the order a connection reaches them, and a stage not reached is not
    // reported, so the previous time limit stays in force.
    if (deadline.authenticatedAtS) {
        deadlines.authenticated(accepted + std::chrono::seconds(*deadline.authenticatedAtS));
    }
    if (deadline.viewingAtS) {
        deadlines.viewing(accepted + std::chrono::seconds(*deadline.viewingAtS));
    }
    EXPECT_EQ(deadlines.overdue(accepted + deadline.askedAt), deadline.expected);
}

// Each limit is tested on both sides, and the exact moment already counts as late. The handshake
// has 10 s from acceptance. Authentication at 4 s starts a new 10 s for the shell, so 13999 ms is
// in time and 14 s is not. Viewing from 2 s has 3600 s, which ends at 3602 s, and the earlier
// limits no longer apply by then.
INSTANTIATE_TEST_SUITE_P(
    Stages, DeadlineTest,
    ::testing::Values(DeadlineCase{"HandshakeJustInTime", std::nullopt, std::nullopt, 9999ms, std::nullopt},
                      DeadlineCase{"HandshakeLate", std::nullopt, std::nullopt, 10s, Overdue::Handshake},
                      DeadlineCase{"ShellCountsFromAuthentication", 4, std::nullopt, 13999ms, std::nullopt},
                      DeadlineCase{"ShellLate", 4, std::nullopt, 14s, Overdue::Shell},
                      DeadlineCase{"ViewingAnHourLess", 1, 2, 3601s, std::nullopt},
                      DeadlineCase{"ViewingAnHour", 1, 2, 3602s, Overdue::Viewing}),
    test::CaseName{});

}  // namespace
}  // namespace glimmer
