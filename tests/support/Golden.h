#pragma once
// Golden pictures. A test draws on a Screen and compares it with tests/golden/<name>.png by the
// decoded attributes and palette colours, never by the bytes of the file. On a mismatch the failure
// gives the count of differing pixels and the first of them, and the actual picture is written to
// <build>/tests/golden/<name>.actual.png to be viewed beside the golden. With
// GLIMMER_UPDATE_GOLDENS=1 in the environment the golden is (re)written instead of compared.
// scripts/update-goldens.sh takes the evidence instead, so that a golden is rewritten only when its
// pixels differ; a changed golden is reviewed as a picture.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/headless/IndexedPng.h"
#include "screen/Screen.h"

namespace glimmer::test {

struct GoldenPlaces {
    std::filesystem::path goldenDir;  // the goldens under review, in the source tree
    std::filesystem::path actualDir;  // the evidence of a mismatch, in the build tree
};

GoldenPlaces defaultGoldenPlaces();

enum class GoldenMode : std::uint8_t { Compare, Update };

// The mode a value of GLIMMER_UPDATE_GOLDENS asks for: unset, empty or "0" compare, "1" updates;
// nullopt for anything else.
std::optional<GoldenMode> goldenModeFrom(const char* value);

// How the actual picture differs from the expected one, in words; empty when they are equal.
std::string describeDifference(const IndexedImage& expected, const IndexedImage& actual);

testing::AssertionResult matchesGolden(const Screen& screen, std::string_view goldenName,
                                       const GoldenPlaces& places, GoldenMode mode);

// A non-fatal failure at the caller's line when the screen differs from the golden. The place
// comes from the compiler's builtins, which gcc and clang both have (clang 14 cannot build the
// standard library's source_location).
void expectMatchesGolden(const Screen& screen, std::string_view goldenName,
                         const char* callerFile = __builtin_FILE(), int callerLine = __builtin_LINE());

}  // namespace glimmer::test
