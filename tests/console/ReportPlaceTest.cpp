/*
 * Checks that reportPlace gives a call the same place wherever the system loads the program. The
 * program starts itself twice through the shell, reads the one line each run prints, and compares
 * both with the place worked out in this process. The other tests check the size and spacing of
 * places and an address outside the image.
 */
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "ReportPlaceProbe.h"
#include "platform/console/ReportPlace.h"

namespace glimmer {
namespace {

// The place of the same call, printed by a fresh run of this test program.
std::string placeInAFreshRun() {
    char program[4096] = {};
    // readlink adds no terminator; the zeroed array and the size less one guarantee it.
    if (readlink("/proc/self/exe", program, sizeof program - 1) <= 0) {
        return "cannot find this program";
    }
    FILE* run = popen(("'" + std::string(program) + "' --print-place").c_str(), "r");
    if (run == nullptr) {
        return "cannot run";
    }
    char line[32] = {};
    const bool got = std::fgets(line, sizeof line, run) != nullptr;
    pclose(run);
    if (!got) {
        return "no output";
    }
    std::string place(line);
    if (!place.empty() && place.back() == '\n') {
        place.pop_back();
    }
    return place;
}

TEST(ReportPlace, TheSameCallGivesTheSamePlaceEveryRun) {
    const std::string first = placeInAFreshRun();
    const std::string second = placeInAFreshRun();
    EXPECT_EQ(first, second);
    // Two failed runs would return the same error text and pass the check above, but they fail
    // against this process's own place.
    EXPECT_EQ(first, test::probePlaceText());
}

TEST(ReportPlace, PlacesInsideTheImageAreSmallAndKeepTheirDistance) {
    const std::uintptr_t address = test::probeReturnAddress();
    const std::uint32_t place = reportPlace(address);
    // The limit is 64 MiB, far below the usual load address of a 64-bit position-independent
    // program.
    EXPECT_LT(place, 64u << 20) << "the place is not relative to the program image";
    EXPECT_EQ(reportPlace(address + 16) - place, 16u);
}

TEST(ReportPlace, AnAddressInNoImageIsTakenAsItIs) {
    EXPECT_EQ(reportPlace(0x1234), 0x1234u);
}

}  // namespace
}  // namespace glimmer
