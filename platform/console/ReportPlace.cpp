#include "platform/console/ReportPlace.h"

#include <dlfcn.h>

namespace glimmer {

std::uint32_t reportPlace(std::uintptr_t returnAddress) noexcept {
    Dl_info image{};
    // The address crosses the module boundary as a number; dladdr wants it back as a pointer.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    if (dladdr(reinterpret_cast<const void*>(returnAddress), &image) != 0 && image.dli_fbase != nullptr) {
        returnAddress -= reinterpret_cast<std::uintptr_t>(image.dli_fbase);
    }
    return static_cast<std::uint32_t>(returnAddress);
}

}  // namespace glimmer
