/*
 * Takes the return address of one call that is kept out of line and formats its place as text, so
 * that separate runs can be compared.
 */
#include "ReportPlaceProbe.h"

#include <cstdio>

#include "platform/console/ReportPlace.h"

namespace glimmer::test {

namespace {

// Inlined, this would yield the return address of the enclosing function instead of one inside
// probeReturnAddress.
[[gnu::noinline]] std::uintptr_t returnAddress() {
    return reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
}

}  // namespace

[[gnu::noinline]] std::uintptr_t probeReturnAddress() {
    return returnAddress();
}

std::string probePlaceText() {
    const std::uint32_t place = reportPlace(probeReturnAddress());
    char text[16];
    // The upper and lower 16 bits are printed apart: 0x12345 becomes "0001:2345".
    std::snprintf(text, sizeof text, "%04X:%04X", place >> 16, place & 0xFFFFu);
    return text;
}

}  // namespace glimmer::test
