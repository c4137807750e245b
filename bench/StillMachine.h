// What a benchmark's machine stands on: a display that only keeps the picture in memory, no keys
// ever typed and a report that goes nowhere, so that only the drawing is timed.

#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "services/Platform.h"

namespace glimmer::bench {

class MemoryDisplay final : public Display {
public:
    bool canShowMode9() override { return true; }
    void screenChanged() override {}
    void present() override {}
    Viewer waitUntil(Deadline /*deadline*/) override { return Viewer::Here; }
    void handBack() override {}
};

class NoKeys final : public KeySource {
public:
    KeyPoll pollKey() override { return KeyPoll::nothing(); }
    void discardTyped() override {}
    std::optional<KeyResult> waitKey() override { return std::nullopt; }
};

class NoOutput final : public TextOutput {
public:
    void write(std::string_view /*bytes*/) override {}
};

}  // namespace glimmer::bench
