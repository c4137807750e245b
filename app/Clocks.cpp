/*
 * Reads the system's real-time clock and breaks it into local hours, minutes, seconds and
 * hundredths.
 */
#include "Clocks.h"

#include <ctime>

namespace glimmer {

LocalTime SystemClock::localTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    // The division truncates, so 999,999,999 ns gives 99 and never 100.
    constexpr long kNanosecondsPerHundredth = 10'000'000;
    return LocalTime{local.tm_hour, local.tm_min, local.tm_sec,
                     static_cast<int>(now.tv_nsec / kNanosecondsPerHundredth)};
}

}  // namespace glimmer
