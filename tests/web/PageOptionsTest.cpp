/*
 * Checks how the name=value parameters of a page become run options or a one-sentence refusal.
 * parsePageOptions returns a variant, so each test first asks which of the two it holds and then
 * looks inside. The refusal tests look for a part of the message and for the way it quotes foreign
 * text, which shownValue makes harmless to the sentence around it. The remaining tests cover
 * accepted values, the defaults, and the pause that withReducedMotion raises afterwards.
 */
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

// A value as a refusal quotes it: between the isolates that keep its direction to itself.
std::string isolated(std::string_view value) {
    // U+2068 opens an isolate that takes its direction from its own first strong character, and
    // U+2069 closes it.
    return "\u2068" + std::string(value) + "\u2069";
}

struct RefusedCase {
    const char* name;
    // A list, because a bad parameter must be refused even when a good one stands before it, as in
    // badAfterGood.
    std::vector<std::string> parameters;
    std::string mentions;  // the message names the parameter or value and what is accepted
};

class RefusedParameters : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedParameters, GetOneSentenceNamingWhatWasWrong) {
    const ParsedPageOptions parsed = parsePageOptions(GetParam().parameters);
    // get_if gives null when the parameters were accepted, and the assertion below then ends the
    // test before the pointer is used. The pointer leads into parsed, which has to outlive it.
    const auto* refusal = std::get_if<PageRefusal>(&parsed);
    ASSERT_NE(refusal, nullptr);
    EXPECT_NE(refusal->message.find(GetParam().mentions), std::string::npos) << refusal->message;
}

// Several rows sit just past a limit: hour 24, a pause of 60001 where 60000 is the most, one digit
// of hundredths where two are needed. The signs in "+5" and "-1" are refused too. The long rows
// show that names and values alike are cut to forty characters and an ellipsis, so a parameter of
// 100000 digits still gives a short message.
INSTANTIATE_TEST_SUITE_P(
    PageOptions, RefusedParameters,
    testing::Values(
        RefusedCase{"unknown", {"colours=16"}, "unknown parameter '" + isolated("colours") + "'"},
        RefusedCase{"nameWithoutValue", {"time"}, "time needs a value"},
        RefusedCase{"emptyValue", {"pause="}, "pause needs a value"},
        RefusedCase{"hourTooBig", {"time=24:00:00.00"}, "'" + isolated("24:00:00.00") + "' for time"},
        RefusedCase{"timeWithoutSeconds", {"time=12:34"}, "HH:MM:SS.CC"},
        RefusedCase{"timeOneDigitHundredths", {"time=12:34:56.7"}, "'" + isolated("12:34:56.7") + "'"},
        RefusedCase{"negativePasses", {"passes=-1"}, "'" + isolated("-1") + "' for passes"},
        RefusedCase{"passesNotANumber", {"passes=3x"}, "0 or more"},
        RefusedCase{"pauseTooLong", {"pause=60001"}, "0 to 60000"},
        RefusedCase{"badAfterGood", {"passes=3", "pause=fast"}, "'" + isolated("fast") + "' for pause"},
        RefusedCase{"plusSign", {"pause=+5"}, "'" + isolated("+5") + "' for pause"},
        RefusedCase{"controlPictureInTime",
                    {"time=12:34:56.78\u2400garbage"},
                    "'" + isolated("12:34:56.78\u2400garbage") + "' for time"},
        RefusedCase{"longValueCut",
                    {"pause=" + std::string(100000, '7')},
                    "'" + isolated(std::string(40, '7') + "\u2026") + "' for pause"},
        RefusedCase{"longNameCut",
                    {std::string(300, 'n') + "=1"},
                    "'" + isolated(std::string(40, 'n') + "\u2026") + "': the page takes"},
        RefusedCase{"overrideShown", {"passes=\u202E3"}, "'" + isolated("<U+202E>3") + "' for passes"}),
    test::CaseName{});

// The refusal lists the parameters the page takes from the knobs' own table, so that a new knob
// is listed there too: "..., the page takes time, passes and pause".
TEST(PageOptions, AnUnknownParameterIsToldEveryParameterThePageTakes) {
    const ParsedPageOptions parsed = parsePageOptions({"colours=16"});
    // std::get throws if the parameters were accepted, which fails the test. The reference and the
    // views below point into parsed.
    const std::string& message = std::get<PageRefusal>(parsed).message;
    constexpr std::string_view kTakes = ": the page takes ";
    const std::size_t list = message.find(kTakes);
    ASSERT_NE(list, std::string::npos) << message;
    std::vector<std::string> listed;
    // Takes the list apart name by name. It relies on the message ending with the last name,
    // because whatever follows the last separator is taken as a name.
    for (std::string_view rest = std::string_view(message).substr(list + kTakes.size()); !rest.empty();) {
        const std::size_t end = std::min(rest.find(", "), rest.find(" and "));
        listed.emplace_back(rest.substr(0, end));
        // Goes on behind the separator by looking for the next space after its first character. In
        // "passes and pause" the separator starts at 6, the search from 7 finds the space at 10,
        // and the rest begins at 11 with "pause". Searching from 6 would find the space before
        // "and" and list "and pause" as a name.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : rest.find(' ', end + 1) + 1);
    }
    std::vector<std::string> names;
    for (const RunSetting& setting : runSettings()) {
        names.emplace_back(setting.name);
    }
    // Compares the order as well as the names, so the message must follow the order of the table.
    EXPECT_EQ(listed, names) << message;
}

// What a refusal quotes of a value: never more than forty characters, nothing unseen that would
// turn the sentence around, and no way out of its isolation.
TEST(PageOptions, AValueIsQuotedCutVisibleAndIsolated) {
    struct Case {
        const char* name;
        std::string value;
        std::string shown;
    };
    // Forty characters of two UTF-8 bytes each, 80 bytes in all. A limit that counted bytes would
    // cut this text in half.
    const std::string accents40 = [] {
        std::string text;
        for (int i = 0; i < 40; ++i) {
            text += "\u00e9";
        }
        return text;
    }();
    // Invisible and direction-changing characters are spelled out as <U+...>, while ordinary
    // right-to-left letters stay as they are. Each such character counts as one towards the forty,
    // however long its spelling: 39 letters and one override fill the limit, and the second
    // override gives way to the ellipsis. Broken UTF-8 yields one U+FFFD a byte, here three. That
    // literal is split before "b" because a hex escape would otherwise take the letter as another
    // digit.
    const Case cases[] = {
        {"plain", "fast", "fast"},
        {"fortyKeptWhole", std::string(40, 'x'), std::string(40, 'x')},
        {"fortyOneCut", std::string(41, 'x'), std::string(40, 'x') + "\u2026"},
        {"charactersNotBytes", accents40 + "\u00e9", accents40 + "\u2026"},
        {"rightToLeftOverride", "\u202E3", "<U+202E>3"},
        {"isolatesOfItsOwn", "\u2066a\u2069b\u2068", "<U+2066>a<U+2069>b<U+2068>"},
        {"zeroWidthsAndByteOrderMark", "a\u200Bb\u200Dc\uFEFF", "a<U+200B>b<U+200D>c<U+FEFF>"},
        {"arabicLetterMarkAndSoftHyphen", "\u061C-\u00AD", "<U+061C>-<U+00AD>"},
        {"c1Control", "a\u0085b", "a<U+0085>b"},
        {"rightToLeftLettersStay", "\u05E9\u05DC\u05D5\u05DD", "\u05E9\u05DC\u05D5\u05DD"},
        {"astralKept", "\U0001F384", "\U0001F384"},
        {"brokenUtf8",
         "a\xff\xe2\x80"
         "b",
         "a\uFFFD\uFFFD\uFFFDb"},
        {"cutInsideAnInvisibleRun", std::string(39, 'x') + "\u202E\u202E",
         std::string(39, 'x') + "<U+202E>\u2026"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shownValue(c.value), isolated(c.shown)) << c.name;
    }
}

TEST(PageOptions, ReproducibleRunIsUnderstood) {
    // A pause of 0 is a value in its own right and must not be mistaken for a missing one, which
    // gives 250.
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
    // Empty differs from 0, which passes accepts as a number.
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
    // 169 and 170 stand on either side of the limit: the first is raised by one, the second stays.
    // 250 shows that a longer pause is not pulled down to the limit.
    for (const auto [askedMs, givenMs] : {Case{0, 170}, Case{169, 170}, Case{170, 170}, Case{250, 250}}) {
        PageOptions options;
        options.pause = std::chrono::milliseconds(askedMs);
        EXPECT_EQ(withReducedMotion(options).pause.count(), givenMs) << askedMs << " ms asked";
    }
}

}  // namespace
}  // namespace glimmer
