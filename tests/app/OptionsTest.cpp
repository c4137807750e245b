#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "app/Options.h"
#include "support/CaseName.h"

namespace glimmer {
namespace {

struct RefusedCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* mentions;  // the message names the option or value
};

class RefusedOptions : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedOptions, GetOneLineNamingWhatWasWrong) {
    const ParsedCommandLine parsed = parseCommandLine(GetParam().arguments);
    const auto* error = std::get_if<UsageError>(&parsed);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->message.find(GetParam().mentions), std::string::npos) << error->message;
    EXPECT_EQ(error->message.find('\n'), std::string::npos) << "one line";
}

INSTANTIATE_TEST_SUITE_P(
    Options, RefusedOptions,
    testing::Values(RefusedCase{"unknown", {"--colour"}, "--colour"},
                    RefusedCase{"positional", {"tree"}, "tree"},
                    RefusedCase{"badDisplay", {"--display=tv"}, "auto, window, terminal or none"},
                    RefusedCase{"badTerminal", {"--terminal", "ascii"}, "kitty, sixel or symbols"},
                    RefusedCase{"hourTooBig", {"--time", "24:00:00.00"}, "24:00:00.00"},
                    RefusedCase{"timeWithoutSeconds", {"--time", "12:34"}, "HH:MM:SS.CC"},
                    RefusedCase{"timeOneDigitHundredths", {"--time", "12:34:56.7"}, "12:34:56.7"},
                    RefusedCase{"negativePasses", {"--passes", "-1"}, "-1"},
                    RefusedCase{"passesNotANumber", {"--passes", "3x"}, "3x"},
                    RefusedCase{"pauseTooLong", {"--pause=60001"}, "0 to 60000"},
                    RefusedCase{"missingValue", {"--pause"}, "--pause"},
                    RefusedCase{"emptyValue", {"--snapshot="}, "--snapshot"},
                    RefusedCase{"snapshotNotPng", {"--snapshot", "tree.gif"}, ".png"}),
    test::CaseName{});

TEST(Options, ReproducibleRunIsUnderstood) {
    const ParsedCommandLine parsed = parseCommandLine(
        {"--display=none", "--time", "12:34:56.78", "--passes", "3", "--pause", "0", "--snapshot", "out.png"});
    const auto* options = std::get_if<Options>(&parsed);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->display, DisplayChoice::None);
    ASSERT_TRUE(options->time);
    EXPECT_EQ(options->time->hours, 12);
    EXPECT_EQ(options->time->minutes, 34);
    EXPECT_EQ(options->time->seconds, 56);
    EXPECT_EQ(options->time->hundredths, 78);
    EXPECT_EQ(options->passes, 3);
    EXPECT_EQ(options->pause.count(), 0);
    EXPECT_EQ(options->snapshotPath, "out.png");
}

TEST(Options, DefaultsAndInformation) {
    const ParsedCommandLine none = parseCommandLine({});
    const auto* options = std::get_if<Options>(&none);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->display, DisplayChoice::Auto);
    EXPECT_EQ(options->pause.count(), 250);
    EXPECT_FALSE(options->passes);

    EXPECT_EQ(std::get<InfoRequest>(parseCommandLine({"--pause", "9", "--help"})), InfoRequest::Help);
    EXPECT_EQ(std::get<InfoRequest>(parseCommandLine({"--version"})), InfoRequest::Version);
    EXPECT_NE(helpText().find("--snapshot"), std::string::npos);
}

}  // namespace
}  // namespace glimmer
