// The input is a path string, traced on a fresh graphics screen. A malformed string may stop with a
// run-time error; nothing may crash, hang or leave a pixel that is not an attribute.

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "FuzzTarget.h"
#include "screen/RuntimeError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    glimmer::fuzz::GraphicsScreen graphics;
    glimmer::Screen& screen = graphics.screen;
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    try {
        screen.tracePath(path);
    } catch (const glimmer::RuntimeError&) {
        // Only what was drawn before the error stays; checked below like a finished trace.
    }
    const auto& raster = screen.raster();
    const bool allAttributes = std::all_of(raster.begin(), raster.end(),
                                           [](glimmer::Attribute a) { return a < glimmer::kAttributeCount; });
    if (!allAttributes) {
        std::abort();
    }
    return 0;
}
