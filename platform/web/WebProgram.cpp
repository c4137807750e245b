/*
 * Builds the objects of one run on its stack, wires them into a Machine and runs the program to
 * its end. Output text and the time go straight to the page through two thin adapters. The display
 * serves as both picture and key source, unless reduced motion puts a PageStill in front of its
 * keys.
 */
#include "WebProgram.h"

#include <cstdint>
#include <optional>

#include "Page.h"
#include "PageStill.h"
#include "WebDisplay.h"
#include "scene/Run.h"

namespace glimmer {

namespace {

class PageClock final : public Clock {
public:
    LocalTime localTime() override { return page::localTime(); }
};

class PageOutput final : public TextOutput {
public:
    void write(std::string_view bytes) override { page::writeOutput(bytes); }
};

// WebAssembly has no code addresses to show; the place is printed as the error carries it.
std::uint32_t placeAsCarried(std::uintptr_t place) {
    return static_cast<std::uint32_t>(place);
}

}  // namespace

void runOnPage(const PageOptions& requested) {
    const bool reducedMotion = page::prefersReducedMotion();
    const PageOptions options = reducedMotion ? withReducedMotion(requested) : requested;
    WebDisplay display;
    PageOutput output;
    PageClock clock;
    Pacer pacer(display);
    // Declared outside the branch because keys may point into it until the run returns.
    std::optional<PageStill> still;
    KeySource* keys = &display;
    if (reducedMotion) {
        keys = &still.emplace(pacer, display);
    }
    if (display.canShowMode9()) {
        page::showState(page::State::Running);
    }
    // Every end leaves the picture standing.
    Machine machine{display, *keys, clock, output, display.standsForConsole(), display.standsForConsole()};
    machine.placeOf = placeAsCarried;
    runWithSettings(options, machine, pacer, [](const Screen&) { page::showState(page::State::Ended); });
}

}  // namespace glimmer
