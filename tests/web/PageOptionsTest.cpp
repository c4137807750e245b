#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/web/PageOptions.h"
#include "services/RunSettings.h"
#include "support/CaseName.h"

namespace glimmer {
namespace {

struct RefusedCase {
    const char* name;
    std::vector<std::string> parameters;
    const char* mentions;  // the message names the parameter or value and what is accepted
};

class RefusedParameters : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedParameters, GetOneSentenceNamingWhatWasWrong) {
    const ParsedPageOptions parsed = parsePageOptions(GetParam().parameters);
    const auto* refusal = std::get_if<PageRefusal>(&parsed);
    ASSERT_NE(refusal, nullptr);
    EXPECT_NE(refusal->message.find(GetParam().mentions), std::string::npos) << refusal->message;
}

INSTANTIATE_TEST_SUITE_P(
    PageOptions, RefusedParameters,
    testing::Values(RefusedCase{"unknown", {"colours=16"}, "unknown parameter 'colours'"},
                    RefusedCase{"nameWithoutValue", {"time"}, "time needs a value"},
                    RefusedCase{"emptyValue", {"pause="}, "pause needs a value"},
                    RefusedCase{"hourTooBig", {"time=24:00:00.00"}, "'24:00:00.00' for time"},
                    RefusedCase{"timeWithoutSeconds", {"time=12:34"}, "HH:MM:SS.CC"},
                    RefusedCase{"timeOneDigitHundredths", {"time=12:34:56.7"}, "'12:34:56.7'"},
                    RefusedCase{"negativePasses", {"passes=-1"}, "'-1' for passes"},
                    RefusedCase{"passesNotANumber", {"passes=3x"}, "0 or more"},
                    RefusedCase{"pauseTooLong", {"pause=60001"}, "0 to 60000"},
                    RefusedCase{"badAfterGood", {"passes=3", "pause=fast"}, "'fast' for pause"},
                    RefusedCase{"plusSign", {"pause=+5"}, "'+5' for pause"},
                    RefusedCase{"controlPictureInTime",
                                {"time=12:34:56.78\u2400garbage"},
                                "'12:34:56.78\u2400garbage' for time"}),
    test::CaseName{});

// The refusal lists the parameters the page takes from the knobs' own table, so that a new knob
// is listed there too: "..., the page takes time, passes and pause".
TEST(PageOptions, AnUnknownParameterIsToldEveryParameterThePageTakes) {
    const ParsedPageOptions parsed = parsePageOptions({"colours=16"});
    const std::string& message = std::get<PageRefusal>(parsed).message;
    constexpr std::string_view kTakes = ": the page takes ";
    const std::size_t list = message.find(kTakes);
    ASSERT_NE(list, std::string::npos) << message;
    std::vector<std::string> listed;
    for (std::string_view rest = std::string_view(message).substr(list + kTakes.size()); !rest.empty();) {
        const std::size_t end = std::min(rest.find(", "), rest.find(" and "));
        listed.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : rest.find(' ', end + 1) + 1);
    }
    std::vector<std::string> names;
    for (const RunSetting& setting : runSettings()) {
        names.emplace_back(setting.name);
    }
    EXPECT_EQ(listed, names) << message;
}

TEST(PageOptions, ReproducibleRunIsUnderstood) {
    const ParsedPageOptions parsed = parsePageOptions({"time=12:34:56.78", "passes=3", "pause=0"});
    const auto* options = std::get_if<PageOptions>(&parsed);
    ASSERT_NE(options, nullptr);
    ASSERT_TRUE(options->time);
    EXPECT_EQ(options->time->hours, 12);
    EXPECT_EQ(options->time->minutes, 34);
    EXPECT_EQ(options->time->seconds, 56);
    EXPECT_EQ(options->time->hundredths, 78);
    EXPECT_EQ(options->passes, 3);
    EXPECT_EQ(options->pause.count(), 0);
}

TEST(PageOptions, NoParametersRunOnTheClockWithoutEndAndTheUsualPause) {
    const ParsedPageOptions parsed = parsePageOptions({});
    const auto* options = std::get_if<PageOptions>(&parsed);
    ASSERT_NE(options, nullptr);
    EXPECT_FALSE(options->time);
    EXPECT_FALSE(options->passes);
    EXPECT_EQ(options->pause.count(), 250);
}

TEST(PageOptions, AParameterGivenTwiceTakesItsLastValue) {
    const ParsedPageOptions parsed = parsePageOptions({"pause=10", "pause=20"});
    const auto* options = std::get_if<PageOptions>(&parsed);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->pause.count(), 20);
}

// The star flashes once in four pauses: below three flashes a second from 170 ms on.
TEST(PageOptions, ReducedMotionRaisesShortPausesAndKeepsLongerOnes) {
    struct Case {
        long askedMs;
        long givenMs;
    };
    for (const auto [askedMs, givenMs] : {Case{0, 170}, Case{169, 170}, Case{170, 170}, Case{250, 250}}) {
        PageOptions options;
        options.pause = std::chrono::milliseconds(askedMs);
        EXPECT_EQ(withReducedMotion(options).pause.count(), givenMs) << askedMs << " ms asked";
    }
}

}  // namespace
}  // namespace glimmer
