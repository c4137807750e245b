#include "WebProgram.h"

#include <cstdint>
#include <optional>

#include "Page.h"
#include "PageStill.h"
#include "WebDisplay.h"
#include "services/PassLimit.h"
#include "scene/Driver.h"
#include "screen/RuntimeError.h"
#include "services/ErrorReport.h"
#include "services/FixedClock.h"
#include "services/Keys.h"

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
    PageClock pageClock;
    std::optional<FixedClock> fixedClock;
    Clock& clock = options.time ? static_cast<Clock&>(fixedClock.emplace(*options.time)) : pageClock;
    std::optional<PassLimit> passLimit;
    KeySource* keys = &display;
    std::optional<PageStill> still;
    if (reducedMotion) {
        keys = &still.emplace(display, display);
    }
    if (options.passes) {
        keys = &passLimit.emplace(*keys, *options.passes);
    }
    // The page is the console: its keys are typed at the picture and its text is read beside it.
    Machine machine{display, *keys, clock, output, display.standsForConsole(), display.standsForConsole(),
                    options.pause};
    Screen screen(display);
    display.attach(screen);

    if (display.canShowMode9()) {
        page::showState(page::State::Running);
    }
    try {
        runReportingErrors(screen, machine, placeAsCarried);
    } catch (const ProgramEnd&) {
        // Every end leaves the picture standing.
    }
    display.handBack();
    page::showState(page::State::Ended);
}

}  // namespace glimmer
