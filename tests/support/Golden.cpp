/*
 * Turns a drawn screen into a test result by comparing it with a stored PNG, or by writing that
 * PNG. expectMatchesGolden picks the mode from the environment and calls matchesGolden, which
 * takes the screen's indexed image and either saves it as the golden or reads the golden back and
 * has the differences described. The helpers between them report trouble as text, an empty string
 * meaning none, so callers only test for empty. Nothing is kept in memory between calls.
 */
#include "Golden.h"

#include <cstddef>
#include <cstdlib>
#include <sstream>
#include <string>
#include <system_error>

namespace glimmer::test {

namespace {

constexpr const char* kUpdateVariable = "GLIMMER_UPDATE_GOLDENS";

std::string quoted(const std::filesystem::path& path) {
    return "\"" + path.string() + "\"";
}

// The int conversions make a byte-sized component print as a number, not as a character.
std::string rgbText(const Rgb& rgb) {
    std::ostringstream text;
    text << '(' << int{rgb.red} << ", " << int{rgb.green} << ", " << int{rgb.blue} << ')';
    return text.str();
}

// The sizes must agree before the loop, which reads both palettes at the same entry. If entries 3
// and 5 of 16 differ, the text says "2 of 16" and gives the colours of entry 3 only.
std::string paletteDifference(const IndexedImage& expected, const IndexedImage& actual) {
    if (expected.palette.size() != actual.palette.size()) {
        return "the palette has " + std::to_string(actual.palette.size()) + " entries where the golden has " +
               std::to_string(expected.palette.size());
    }
    std::size_t differing = 0;
    std::string first;
    for (std::size_t entry = 0; entry < expected.palette.size(); ++entry) {
        if (expected.palette[entry] != actual.palette[entry]) {
            if (differing++ == 0) {
                first = "entry " + std::to_string(entry) + ", is " + rgbText(actual.palette[entry]) +
                        " where the golden has " + rgbText(expected.palette[entry]);
            }
        }
    }
    if (differing == 0) {
        return {};
    }
    return std::to_string(differing) + " of " + std::to_string(expected.palette.size()) +
           " palette entries differ; the first, " + first;
}

// Relies on describeDifference having matched the dimensions first: the loop is bounded by the
// expected indices alone and reads the actual ones at the same positions.
std::string pixelDifference(const IndexedImage& expected, const IndexedImage& actual) {
    const std::size_t total = expected.indices.size();
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < total; ++i) {
        // The count rises only when the pixels differ, because && skips the increment otherwise;
        // its old value of 0 marks the first difference.
        if (expected.indices[i] != actual.indices[i] && differing++ == 0) {
            first = i;
        }
    }
    if (differing == 0) {
        return {};
    }
    const auto width = static_cast<std::size_t>(expected.width);
    std::ostringstream text;
    // Pixels lie row by row, so with a width of 640 index 1290 is reported as (10, 2).
    text << differing << " of " << total << " pixels differ; the first at (" << first % width << ", "
         << first / width << ") is attribute " << int{actual.indices[first]} << " where the golden has "
         << int{expected.indices[first]};
    return text.str();
}

// Refusing separators and a leading dot keeps the file directly inside the chosen directory:
// "box.1" passes, "../box" and "" do not.
bool plainName(std::string_view name) {
    return !name.empty() && name.front() != '.' && name.find_first_of("/\\") == std::string_view::npos;
}

// Writes the picture as evidence; an empty text on success, else what went wrong.
std::string writeEvidence(const IndexedImage& image, const std::filesystem::path& path) {
    std::error_code error;
    // A directory that already exists is no error here.
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
        return "cannot create " + quoted(path.parent_path()) + ": " + error.message();
    }
    try {
        writeIndexedPng(image, path);
    } catch (const PngError& failure) {
        return failure.what();
    }
    return {};
}

// The result is a failure either way; trouble in saving the picture is added to the message and
// does not hide the mismatch.
testing::AssertionResult mismatch(const std::filesystem::path& golden, const std::string& what,
                                  const IndexedImage& actual, const std::filesystem::path& actualPath) {
    const std::string evidence = writeEvidence(actual, actualPath);
    return testing::AssertionFailure()
           << "golden " << quoted(golden) << ": " << what << "\n"
           << (evidence.empty() ? "actual picture written to " + quoted(actualPath)
                                : "and the actual picture could not be kept: " + evidence);
}

}  // namespace

GoldenPlaces defaultGoldenPlaces() {
    return GoldenPlaces{GLIMMER_GOLDEN_DIR, GLIMMER_ACTUAL_DIR};
}

std::optional<GoldenMode> goldenModeFrom(const char* value) {
    // A string_view must not be built from a null pointer, so an unset variable is read as empty
    // text.
    const std::string_view text = value == nullptr ? "" : value;
    if (text.empty() || text == "0") {
        return GoldenMode::Compare;
    }
    if (text == "1") {
        return GoldenMode::Update;
    }
    return std::nullopt;
}

std::string describeDifference(const IndexedImage& expected, const IndexedImage& actual) {
    if (expected.width != actual.width || expected.height != actual.height) {
        return "the picture is " + std::to_string(actual.width) + " x " + std::to_string(actual.height) +
               " where the golden is " + std::to_string(expected.width) + " x " +
               std::to_string(expected.height);
    }
    const std::string palette = paletteDifference(expected, actual);
    const std::string pixels = pixelDifference(expected, actual);
    // With at least one text empty, joining them gives the other, or nothing when the pictures are
    // equal; the separator is needed only when both speak.
    if (palette.empty() || pixels.empty()) {
        return palette + pixels;
    }
    return palette + "; " + pixels;
}

testing::AssertionResult matchesGolden(const Screen& screen, std::string_view goldenName,
                                       const GoldenPlaces& places, GoldenMode mode) {
    if (!plainName(goldenName)) {
        return testing::AssertionFailure()
               << "golden name \"" << goldenName << "\" must be a plain file name without a leading dot";
    }
    const std::string name(goldenName);
    const std::filesystem::path golden = places.goldenDir / (name + ".png");
    const std::filesystem::path actualPath = places.actualDir / (name + ".actual.png");
    const IndexedImage actual = indexedImageOf(screen);
    // Updating returns before the golden is looked for, so it also works when none exists yet.
    if (mode == GoldenMode::Update) {
        const std::string problem = writeEvidence(actual, golden);
        if (!problem.empty()) {
            return testing::AssertionFailure() << problem;
        }
        return testing::AssertionSuccess() << "wrote " << quoted(golden);
    }
    // Comparing never creates a golden: a missing one fails, and the picture goes to the actual
    // path.
    if (!std::filesystem::exists(golden)) {
        return mismatch(golden, "missing; scripts/update-goldens.sh creates it", actual, actualPath);
    }
    IndexedImage expected;
    try {
        expected = readIndexedPng(golden);
    } catch (const PngError& failure) {
        return mismatch(golden, failure.what(), actual, actualPath);
    }
    const std::string difference = describeDifference(expected, actual);
    if (!difference.empty()) {
        return mismatch(golden, difference, actual, actualPath);
    }
    // Evidence of an earlier mismatch would mislead now that the pictures agree.
    std::error_code ignored;
    // With the error code passed, a file that is absent or cannot be deleted does not spoil the
    // match.
    std::filesystem::remove(actualPath, ignored);
    return testing::AssertionSuccess();
}

void expectMatchesGolden(const Screen& screen, std::string_view goldenName, const char* callerFile,
                         int callerLine) {
    const char* setting = std::getenv(kUpdateVariable);
    const std::optional<GoldenMode> mode = goldenModeFrom(setting);
    if (!mode) {
        // The setting cannot be null here, since goldenModeFrom answers null with Compare.
        ADD_FAILURE_AT(callerFile, callerLine) << kUpdateVariable << " is \"" << setting
                                               << "\"; use 1 to write the goldens, or 0 or unset to compare";
        return;
    }
    const testing::AssertionResult result = matchesGolden(screen, goldenName, defaultGoldenPlaces(), *mode);
    if (!result) {
        ADD_FAILURE_AT(callerFile, callerLine) << result.message();
    }
}

}  // namespace glimmer::test
