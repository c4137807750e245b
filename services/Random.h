#pragma once
// The program's one random generator: a 24-bit linear congruential sequence, seeded once from the
// time of day. The driver seeds it with timeOfDay() widened to double; the light colours and the
// twinkle picks then draw from it in a fixed order, so one seed always yields one picture.

#include <cstdint>

#include "services/Platform.h"

namespace glimmer {

class RandomGenerator {
public:
    static constexpr std::uint32_t kStartState = 0x050000;
    static constexpr std::uint32_t kMultiplier = 16598013;
    static constexpr std::uint32_t kIncrement = 12820163;
    static constexpr std::uint32_t kStateMask = 0xFFFFFF;

    RandomGenerator() = default;
    // A generator standing at a given state, for checking the sequence from any point.
    explicit RandomGenerator(std::uint32_t state) : m_state(state & kStateMask) {}

    // Advances the state, then returns state / 2^24: 0 <= r < 1, exact in single precision.
    float nextRandom();
    // Replaces bits 8 to 23 of the state with a word made from the upper half of x; the low byte
    // stays.
    void seedRandom(double x);

    [[nodiscard]] std::uint32_t state() const { return m_state; }

private:
    std::uint32_t m_state = kStartState;
};

// Seconds since local midnight with hundredths, as the generator's seed expects it.
float timeOfDay(Clock& clock);
// The same from a time already read; the quotient n / 100 is rounded to a 64-bit significand, then
// to single precision, identically on every platform.
float timeOfDay(const LocalTime& time);

// floor(r * 10) + 1, 1 to 10, for a value r of the generator. The product is formed in double,
// where it is exact: in single precision r * 10 rounds up to a whole number for the states B33333
// and E66666.
int pickPosition(float r);

}  // namespace glimmer
