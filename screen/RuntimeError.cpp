#include "RuntimeError.h"

namespace glimmer {

namespace {
// WebAssembly has no readable return addresses; its reports carry place 0.
#if defined(__EMSCRIPTEN__)
#define GLIMMER_CALLER_ADDRESS() \
    std::uintptr_t {             \
        0                        \
    }
#else
#define GLIMMER_CALLER_ADDRESS() reinterpret_cast<std::uintptr_t>(__builtin_return_address(0))
#endif
}  // namespace

__attribute__((noinline)) void raiseError(ErrorNumber number) {
    throw RuntimeError(static_cast<int>(number), GLIMMER_CALLER_ADDRESS());
}

}  // namespace glimmer
