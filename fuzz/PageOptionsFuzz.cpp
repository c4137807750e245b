// The page's address parameters on arbitrary "name=value" strings (the bytes split at '&', as in
// an address): what is accepted lies in the ranges the run can take; what is refused is refused
// with a message.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "platform/web/PageOptions.h"
#include "services/RunSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const glimmer::ParsedPageOptions parsed = glimmer::parsePageOptions(
        size == 0 ? std::vector<std::string>{} : glimmer::fuzz::splitAt(data, size, '&'));
    if (const auto* refusal = std::get_if<glimmer::PageRefusal>(&parsed)) {
        if (refusal->message.empty()) {
            std::abort();
        }
    } else {
        const auto& options = std::get<glimmer::PageOptions>(parsed);
        if ((options.passes && (*options.passes < 0 || *options.passes > glimmer::kMaxPasses)) ||
            options.pause.count() < 0 || options.pause.count() > glimmer::kMaxPauseMs ||
            (options.time && (options.time->hours > 23 || options.time->hundredths > 99))) {
            std::abort();
        }
    }
    return 0;
}
