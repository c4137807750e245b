#pragma once
// A call whose return address stands for "the failing call" in the report-place tests.

#include <cstdint>
#include <string>

namespace glimmer::test {

std::uintptr_t probeReturnAddress();
// The probe's place as the report prints it, "XXXX:XXXX".
std::string probePlaceText();

}  // namespace glimmer::test
