#include "Random.h"

#include <cmath>
#include <cstring>

namespace glimmer {

namespace {

constexpr float kStateScale = 16777216.0F;  // 2^24

}  // namespace

float RandomGenerator::nextRandom() {
    m_state = (m_state * kMultiplier + kIncrement) & kStateMask;
    return static_cast<float>(m_state) / kStateScale;
}

void RandomGenerator::seedRandom(double x) {
    std::uint64_t bits = 0;
    static_assert(sizeof bits == sizeof x);
    std::memcpy(&bits, &x, sizeof bits);
    const auto w1 = static_cast<std::uint32_t>((bits >> 32) & 0xFFFFU);
    const auto w2 = static_cast<std::uint32_t>((bits >> 48) & 0xFFFFU);
    m_state = (m_state & 0xFFU) | ((w1 ^ w2) << 8);
}

float timeOfDay(const LocalTime& time) {
    const auto seconds = (time.hours * 60 + time.minutes) * 60 + time.seconds;
    const auto n = seconds * 100 + time.hundredths;
    // The quotient is defined at a 64-bit significand, then rounded to single. For every n of a day
    // (leap second included) the double quotient rounds to the same single: the ratio n / 100 never
    // lies close enough to a halfway point of singles for the two first roundings to differ.
    return static_cast<float>(static_cast<double>(n) / 100.0);
}

float timeOfDay(Clock& clock) {
    return timeOfDay(clock.localTime());
}

int pickPosition(float r) {
    return static_cast<int>(std::floor(static_cast<double>(r) * 10.0)) + 1;
}

}  // namespace glimmer
