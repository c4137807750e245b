#pragma once
// Pictures of the screen as palette-indexed PNG files: one byte per pixel holding its attribute,
// and a palette of the sixteen display colours in 8-bit levels. Goldens and screenshots use this
// form so that a picture is compared by attributes and colours, never by the bytes of the file.
//
// A write goes to a temporary file beside the target and is renamed over it only when complete, so
// a failure leaves the old file, or none, and never half a picture. Every failure throws PngError,
// whose message names the file and the cause.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "screen/Screen.h"

namespace glimmer {

class PngError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct IndexedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;  // row by row from the top, one palette index per pixel
    std::vector<Rgb> palette;
    friend bool operator==(const IndexedImage&, const IndexedImage&) = default;
};

// The raster as indices and the screen's palette through displayRgb.
IndexedImage indexedImageOf(const Screen& screen);

void writeIndexedPng(const IndexedImage& image, const std::filesystem::path& path);
// Throws the PngError that a write to path would throw for its place (a missing or read-only
// directory, a target that is no regular file) at once, leaving nothing behind: a run checks its
// snapshot's place before its first picture instead of failing at its end.
void checkPngTarget(const std::filesystem::path& path);
void writeIndexedPng(const Screen& screen, const std::filesystem::path& path);

// Reads any palette-indexed PNG; indices of fewer than 8 bits come back one per byte.
IndexedImage readIndexedPng(const std::filesystem::path& path);

}  // namespace glimmer
