/*
 * Checks the wording of error reports and how the program ends after one. The format functions are
 * compared as plain text, while the other report tests run reportRuntimeError against a
 * LoggingMachine, whose log keeps screen, output and key calls in a single order. An ending
 * arrives as a thrown ProgramEnd, which the tests catch to read its exit code. The two flags given
 * to LoggingMachine say whether input and output are a console, which decides whether a key prompt
 * follows the report.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "services/ErrorReport.h"
#include "services/Keys.h"
#include "support/LoggingMachine.h"

namespace glimmer {
namespace {

using test::EventLog;
using test::LoggingMachine;

// The upper 16 bits print before the colon and the lower 16 after it, so this reads 1234:ABCD in
// kReport5. Change the two constants together, because report() uses this place by default.
constexpr std::uint32_t kPlace = 0x1234ABCD;
const std::string kReport5 = "\r\nIllegal function call in module GLIMMER3 at address 1234:ABCD\r\n";
const std::string kPrompt = "\r\nHit any key to return to system";

struct ReportCase {
    const char* name;
    int number;
    std::uint32_t place;
    const char* text;
};

TEST(ErrorReport, TextsAreExactToTheCharacter) {
    // Each half of the place is padded to four upper-case hex digits, so 0x0000000F gives
    // 0000:000F. Numbers 4 and 0 fall back to the unprintable wording but still give the place.
    const ReportCase cases[] = {
        {"illegal function call", 5, kPlace, kReport5.c_str()},
        {"out of memory, small place", 7, 0x0000000F,
         "\r\nOut of memory in module GLIMMER3 at address 0000:000F\r\n"},
        {"out of data has no text", 4, 0x00AB00CD,
         "\r\nUnprintable error in module GLIMMER3 at address 00AB:00CD\r\n"},
        {"unknown number", 0, 0xFFFFFFFF,
         "\r\nUnprintable error in module GLIMMER3 at address FFFF:FFFF\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatRuntimeErrorReport(c.number, c.place), c.text) << c.name;
    }
}

TEST(ErrorReport, FailuresBeforeTheProgramRuns) {
    EXPECT_EQ(formatLowLevelFailure(LowLevelFailure::IntegerDivideByZero),
              "\r\nrun-time error R6003\r\n- integer divide by 0\r\n");
    EXPECT_EQ(formatLowLevelFailure(LowLevelFailure::FloatingPointNotLoaded),
              "\r\nrun-time error R6002\r\n- floating point not loaded\r\n");
    EXPECT_EQ(formatStartupFailure(StartupFailure::InitializationFailed),
              "\r\nError during run-time initialization\r\n");
    EXPECT_EQ(formatStartupFailure(StartupFailure::OutOfMemory), "\r\nOut of memory\r\n");
}

// Runs the report, which must end the program with exit code 0.
void report(LoggingMachine& fake, int number, std::uint32_t place = kPlace) {
    try {
        // The address is ignored here, so the text depends only on the number and the chosen
        // place.
        fake.machine.placeOf = [place](std::uintptr_t) { return place; };
        reportRuntimeError(RuntimeError{number, 0}, fake.machine, fake.pacing);
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.exitCode(), 0);
        return;
    }
    // Reached only when reportRuntimeError returns normally, since the handler above leaves the
    // function.
    ADD_FAILURE() << "the report did not end the program";
}

TEST(ErrorReport, OnTheConsoleAsksForAKeyAfterTheReport) {
    LoggingMachine fake{true, true};
    fake.keys.typedLater = {"x"};
    report(fake, 5);

    // The screen gets report and prompt as one text, before the output gets them in two writes.
    // Discarding comes after the pause, so keys struck during the pause are dropped too, and
    // before the wait, so only a fresh key answers the prompt.
    const EventLog expected = {
        "showReport " + kReport5 + kPrompt,
        "write " + kReport5,
        "write " + kPrompt,
        "pause 150",
        "discardTyped",
        "waitKey x",
        "write \r\n",
    };
    EXPECT_EQ(fake.log, expected);
}

TEST(ErrorReport, KeysTypedBeforeThePromptDoNotDismissIt) {
    LoggingMachine fake{true, true};
    // These two keys are already waiting when the report starts, while typedLater holds what
    // arrives after the discard. Without the discard the wait would find "a", and the log would
    // have no "waitKey q".
    fake.keys.typed = {"a", " "};
    fake.keys.typedLater = {"q"};
    report(fake, 5);
    EXPECT_NE(std::find(fake.log.begin(), fake.log.end(), "waitKey q"), fake.log.end());
    EXPECT_EQ(fake.output.written, kReport5 + kPrompt + "\r\n");
}

TEST(ErrorReport, InputEndingDuringThePromptStillEnds) {
    LoggingMachine fake{true, true};
    // No key is queued in either list, so the wait finishes without one. The closing line break
    // must still be written, and report() checks that ProgramEnd follows.
    report(fake, 7);
    EXPECT_EQ(fake.log.back(), "write \r\n");
}

struct RedirectionCase {
    const char* name;
    bool inputIsConsole;
    bool outputIsConsole;
};

TEST(ErrorReport, RedirectedInputOrOutputPrintsOnlyTheReport) {
    const RedirectionCase cases[] = {
        {"output to a file", true, false},
        {"input from a file", false, true},
        {"both redirected", false, false},
    };
    for (const auto& c : cases) {
        LoggingMachine fake{c.inputIsConsole, c.outputIsConsole};
        // A key is on offer, yet the exact log below has no pause, discard or wait: one redirected
        // side is enough to leave the prompt out.
        fake.keys.typedLater = {"x"};
        report(fake, 5);
        const EventLog expected = {"showReport " + kReport5, "write " + kReport5};
        EXPECT_EQ(fake.log, expected) << c.name;
    }
}

TEST(ErrorReport, ReportsTheErrorThatWasRaised) {
    LoggingMachine fake{false, false};
    std::uintptr_t seenAddress = 0;
    try {
        raiseError(ErrorNumber::IllegalFunctionCall);
    } catch (const RuntimeError& error) {
        try {
            // Keeps the address it is given, to compare with the one stored in the caught error,
            // and answers with a different value that must print as 0001:0002.
            fake.machine.placeOf = [&seenAddress](std::uintptr_t address) {
                seenAddress = address;
                return 0x00010002U;
            };
            reportRuntimeError(error, fake.machine, fake.pacing);
        } catch (const ProgramEnd& end) {
            EXPECT_EQ(end.exitCode(), 0);
        }
        EXPECT_EQ(seenAddress, error.place());
    }
    EXPECT_EQ(fake.output.written, "\r\nIllegal function call in module GLIMMER3 at address 0001:0002\r\n");
}

TEST(ProgramEnd, PollKeyTakesKeysInTypedOrderAndEndsWithRedirectedInput) {
    LoggingMachine fake{false, false};
    fake.keys.typed = {"a", "b", " "};
    // Input has already ended while three keys still wait. They must be handed out first, so only
    // the fourth poll ends the program.
    fake.keys.ended = true;
    EXPECT_EQ(pollKey(fake.machine, fake.pacing), "a");
    EXPECT_EQ(pollKey(fake.machine, fake.pacing), "b");
    EXPECT_EQ(pollKey(fake.machine, fake.pacing), " ");
    try {
        pollKey(fake.machine, fake.pacing);
        ADD_FAILURE() << "exhausted input did not end the program";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.exitCode(), 0);
    }
    // Everything drawn is shown before each poll.
    const EventLog expected = {"present", "pollKey", "present", "pollKey",
                               "present", "pollKey", "present", "pollKey"};
    EXPECT_EQ(fake.log, expected);
}

// While input is still open, having no key is an ordinary result and does not end the program.
TEST(ProgramEnd, NoKeyWaitingGivesTheEmptyResult) {
    LoggingMachine fake{true, true};
    EXPECT_EQ(pollKey(fake.machine, fake.pacing), "");
    EXPECT_THROW(endProgram(), ProgramEnd);
}

}  // namespace
}  // namespace glimmer
