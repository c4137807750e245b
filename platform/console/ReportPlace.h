#pragma once
// The place printed in a run-time error report: the return address behind the failing call, taken
// relative to the start of the program image that holds it. The image is loaded at a different
// address every run, the offset inside it is not, so the same call prints the same place each time.

#include <cstdint>

namespace glimmer {

// High 16 bits: the segment, low 16 bits: the offset, as the report prints them. An address in no
// loaded image is taken as it is.
[[nodiscard]] std::uint32_t reportPlace(std::uintptr_t returnAddress) noexcept;

}  // namespace glimmer
