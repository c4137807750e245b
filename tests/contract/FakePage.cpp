/*
 * Plays the page's calls on one in-process FakePage: drawing lands in a canvas buffer, keys pass
 * through a queue, and two counters record what a visitor would notice. The calls share that one
 * object through fakePage(), so reloadFakePage() resets canvas, keys, listening and counters
 * together. openCanvas() has to come before drawPixels(), which writes into the buffer without
 * sizing it. Likewise keyDown() keeps nothing until listenToKeys() has set a limit.
 */
#include "FakePage.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/web/Page.h"
#include "screen/Screen.h"

namespace glimmer::test {

namespace {

FakePage& thePage() {
    static FakePage page;
    return page;
}

}  // namespace

void FakePage::keyDown(const std::string& text) {
    // With bufferKeys at 2, a third key is dropped until takeKey() or discardKeys() makes room.
    if (listening && static_cast<int>(keys.size()) < bufferKeys) {
        keys.push_back(text);
    }
}

FakePage& fakePage() {
    return thePage();
}

void reloadFakePage() {
    // Assigns in place, so references from fakePage() stay valid and see the fresh state.
    thePage() = FakePage{};
}

}  // namespace glimmer::test

namespace glimmer::page {

using test::fakePage;

bool openCanvas() {
    fakePage().canvas.assign(std::size_t{kScreenWidthPx} * kScreenHeightPx, 0);
    return true;
}

void drawPixels(const std::uint32_t* rgba, int left, int top, int width, int height) {
    test::FakePage& page = fakePage();
    ++page.canvasUpdates;
    ++page.visibleCalls;
    for (int y = top; y < top + height; ++y) {
        for (int x = left; x < left + width; ++x) {
            // The same index serves source and canvas, so rgba must point to the whole screen's
            // pixels, not to the rectangle's own.
            const std::size_t at = static_cast<std::size_t>(y) * kScreenWidthPx + static_cast<std::size_t>(x);
            page.canvas[at] = rgba[at];
        }
    }
}

void writeOutput(std::string_view /*bytes*/) {
    ++fakePage().visibleCalls;
}

void showState(State /*state*/, std::string_view /*reason*/) {
    ++fakePage().visibleCalls;
}

void listenToKeys(int bufferKeys) {
    test::FakePage& page = fakePage();
    ++page.visibleCalls;
    page.bufferKeys = bufferKeys;
    page.listening = true;
}

std::optional<std::string> takeKey() {
    test::FakePage& page = fakePage();
    if (page.keys.empty()) {
        return std::nullopt;
    }
    std::string key = page.keys.front();
    page.keys.pop_front();
    return key;
}

void discardKeys() {
    ++fakePage().visibleCalls;
    // Unlike stopListening(), this leaves listening on, so later keys still queue.
    fakePage().keys.clear();
}

void stopListening() {
    test::FakePage& page = fakePage();
    ++page.visibleCalls;
    page.listening = false;
    page.keys.clear();
}

LocalTime localTime() {
    return LocalTime{};
}

bool prefersReducedMotion() {
    return false;
}

void holdStill() {}

bool holdingStill() {
    return false;
}

void sleepFor(std::chrono::milliseconds length) {
    std::this_thread::sleep_for(length);
}

}  // namespace glimmer::page
