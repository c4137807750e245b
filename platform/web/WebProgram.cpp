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
    std::optional<PageStill> still;
    KeySource* keys = &display;
    if (reducedMotion) {
        keys = &still.emplace(display, display);
    }
    if (display.canShowMode9()) {
        page::showState(page::State::Running);
    }
    // Every end leaves the picture standing.
    runWithSettings(options,
                    RunPlatform{display, *keys, clock, output, display.standsForConsole(),
                                display.standsForConsole(), placeAsCarried},
                    [](const Screen&) { page::showState(page::State::Ended); });
}

}  // namespace glimmer
