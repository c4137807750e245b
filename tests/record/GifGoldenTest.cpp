// The GIF the program records for a few seeds, held byte for byte against tests/golden/<name>.gif:
// a change in how frames are found, ordered or compressed shows here even when every picture still
// decodes the same. On a mismatch the actual file is written beside the golden's evidence place,
// <build>/tests/golden/<name>.actual.gif; GLIMMER_UPDATE_GOLDENS=1 (scripts/update-goldens.sh)
// rewrites a golden whose bytes differ.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "support/CaseName.h"
#include "support/Golden.h"
#include "support/TemporaryDirectory.h"

namespace glimmer {
namespace {

using test::TemporaryDirectory;

struct GoldenCase {
    const char* name;
    const char* golden;  // tests/golden/<golden>.gif
    const char* time;
    const char* passes;
    const char* pauseMs;
};

void PrintTo(const GoldenCase& goldenCase, std::ostream* out) {
    *out << goldenCase.name;
}

// Runs the program without a shell, so that a path with a space is one argument; its exit code,
// or -1 when it did not exit.
int runGlimmer(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::string program = GLIMMER_BINARY;
    argv.push_back(program.data());
    std::vector<std::string> owned = arguments;
    for (std::string& argument : owned) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // No controlling terminal: nothing but the recording is shown, whatever runs the tests.
        setsid();
        execv(argv.front(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Where the first byte differs, or the shorter length when one is the other's beginning.
std::size_t firstDifference(const std::string& expected, const std::string& actual) {
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
        ++at;
    }
    return at;
}

class GifGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(GifGolden, RecordingIsByteForByteTheGolden) {
    const char* setting = std::getenv("GLIMMER_UPDATE_GOLDENS");
    const std::optional<test::GoldenMode> mode = test::goldenModeFrom(setting);
    ASSERT_TRUE(mode) << "GLIMMER_UPDATE_GOLDENS is \"" << setting
                      << "\"; use 1 to write the goldens, or 0 or unset";

    const TemporaryDirectory scratch;
    const std::filesystem::path recorded = scratch.path() / "recorded.gif";
    ASSERT_EQ(runGlimmer({"--display=none", "--time", GetParam().time, "--passes", GetParam().passes,
                          "--pause", GetParam().pauseMs, "--record", recorded.string()}),
              0);
    const std::string actual = test::fileBytes(recorded);
    ASSERT_FALSE(actual.empty());

    const test::GoldenPlaces places = test::defaultGoldenPlaces();
    const std::string name = GetParam().golden;
    const std::filesystem::path golden = places.goldenDir / (name + ".gif");
    const std::filesystem::path evidence = places.actualDir / (name + ".actual.gif");
    const std::string expected = std::filesystem::exists(golden) ? test::fileBytes(golden) : std::string();
    if (*mode == test::GoldenMode::Update) {
        if (expected != actual) {
            std::filesystem::copy_file(recorded, golden, std::filesystem::copy_options::overwrite_existing);
        }
        return;
    }
    std::error_code ignored;
    if (expected == actual) {
        std::filesystem::remove(evidence, ignored);
        return;
    }
    std::filesystem::create_directories(evidence.parent_path(), ignored);
    std::filesystem::copy_file(recorded, evidence, std::filesystem::copy_options::overwrite_existing,
                               ignored);
    ADD_FAILURE() << "golden \"" << golden.string() << "\""
                  << (expected.empty()
                          ? " is missing; scripts/update-goldens.sh creates it"
                          : " differs from byte " + std::to_string(firstDifference(expected, actual)))
                  << ": " << actual.size() << " bytes recorded where the golden has " << expected.size()
                  << "; the recording is kept in \"" << evidence.string() << "\"";
}

// Three seeds; 4 passes give 17 changes, so the colour table is chosen before the run ends, while
// 3 give 13 and it is chosen at the end; a pause of 0.7 hundredths rounds
// its delays on the running total.
INSTANTIATE_TEST_SUITE_P(
    Seeds, GifGolden,
    testing::Values(GoldenCase{"Noon", "record-noon-4-passes", "12:34:56.78", "4", "20"},
                    GoldenCase{"Midnight", "record-midnight-3-passes", "00:00:00.00", "3", "0"},
                    GoldenCase{"LastHundredth", "record-last-hundredth-5-passes", "23:59:59.99", "5", "7"}),
    test::CaseName{});

}  // namespace
}  // namespace glimmer
