/*
 * Checks the 24-bit random generator, its seeding from the time of day, and the picks from 1 to 10
 * made from its values. Known sequences pin the state after each draw, and predecessorOf runs the
 * generator's step backwards so that a test can choose which state the next draw lands on. The
 * time and pick tests compare against separately computed results, over every hundredth of a day
 * and every possible state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "services/Random.h"
#include "support/LoggingMachine.h"

namespace glimmer {
namespace {

constexpr double kStateScale = 16777216.0;

// The state whose successor is `state`: the multiplier is odd, so it has an inverse mod 2^24.
std::uint32_t predecessorOf(std::uint32_t state) {
    // An odd number times itself is 1 mod 8, so the multiplier is its own inverse in the lowest 3
    // bits. Each round doubles the correct bits (3, 6, 12, 24, 48), so five rounds more than fill
    // 32 bits. Unsigned wrap-around is harmless, because the final mask keeps only the low 24
    // bits.
    std::uint32_t inverse = RandomGenerator::kMultiplier;
    for (int i = 0; i < 5; ++i) {
        inverse *= 2U - RandomGenerator::kMultiplier * inverse;
    }
    return ((state - RandomGenerator::kIncrement) * inverse) & RandomGenerator::kStateMask;
}

LocalTime timeFromHundredths(std::uint32_t n) {
    const auto hundredths = static_cast<int>(n % 100);
    const auto seconds = static_cast<int>(n / 100);
    // For n = 8640099 there are 86400 whole seconds; capping at 86399 gives hour 23 and minute 59,
    // and the uncapped count then leaves second 60. An ordinary n = 4529678 gives 12:34:56.78.
    const int secondOfDay = std::min(seconds, 86399);  // the leap second stays in 23:59
    return {secondOfDay / 3600, secondOfDay / 60 % 60, seconds - secondOfDay / 60 * 60, hundredths};
}

struct Draw {
    std::uint32_t state;
    double value;  // to eight places
};

void expectSequence(RandomGenerator& generator, const std::vector<Draw>& draws) {
    for (const auto& draw : draws) {
        const float r = generator.nextRandom();
        EXPECT_EQ(generator.state(), draw.state) << std::hex << "expected state " << draw.state;
        // Exact equality is right here: a state below 2^24 fits a float's 24-bit significand, and
        // dividing by a power of two loses nothing. The looser check below allows half a unit in
        // the eighth decimal place of the table.
        EXPECT_EQ(r, static_cast<float>(draw.state / kStateScale));
        EXPECT_NEAR(r, draw.value, 5e-9);
    }
}

TEST(RandomGenerator, UnseededSequenceStartsFromItsStartState) {
    RandomGenerator generator;
    EXPECT_EQ(generator.state(), 0x050000U);
    expectSequence(generator, {{0xB49EC3, 0.70554751}, {0x888E7A, 0.53342402}, {0x945B55, 0.57951862}});
}

TEST(RandomGenerator, WorkedSeedFromTheTimeOfDay) {
    FixedClock clock{{12, 34, 56, 78}};
    const float seconds = timeOfDay(clock);
    // Floats of this size are 1/256 apart, so 45296.78 rounds to 45296 + 200/256.
    EXPECT_EQ(seconds, 45296.78125F);

    RandomGenerator generator;
    generator.seedRandom(static_cast<double>(seconds));
    // The top four bytes of this double are 40E61E19 in hex, and 40E6 XOR 1E19 is 5EFF, the
    // expected bits 8 to 23. The low byte stays 00 from the start state.
    EXPECT_EQ(generator.state(), 0x5EFF00U);
    expectSequence(generator, {{0x62A1C3, 0.38528079},
                               {0x4A857A, 0.29109919},
                               {0xEA7655, 0.91586810},
                               {0x73CFC4, 0.45238900},
                               {0x4C3F77, 0.29784340},
                               {0x557C5E, 0.33392894}});
}

TEST(RandomGenerator, ValuesAroundOneHalf) {
    RandomGenerator half{predecessorOf(0x800000)};
    EXPECT_EQ(half.nextRandom(), 0.5F);

    RandomGenerator below{predecessorOf(0x7FFFFF)};
    EXPECT_EQ(below.nextRandom(), 0.5F - std::ldexp(1.0F, -24));

    // The largest state gives the largest float below 1, so a draw does not reach 1.
    RandomGenerator top{predecessorOf(0xFFFFFF)};
    EXPECT_EQ(top.nextRandom(), 1.0F - std::ldexp(1.0F, -24));
}

TEST(RandomGenerator, SeedingReplacesBitsEightToTwentyThreeOnly) {
    RandomGenerator generator{0x1234AB};
    generator.seedRandom(0.0);
    EXPECT_EQ(generator.state(), 0x0000ABU);

    generator.seedRandom(45296.78125);
    EXPECT_EQ(generator.state(), 0x5EFFABU);

    // The sign bit lands in w2's top bit; the low four bytes of the number play no part.
    generator.seedRandom(-45296.78125);
    EXPECT_EQ(generator.state(), 0xDEFFABU);
    // One step towards zero turns the top four bytes into 40E61E18, so the XOR becomes 5EFE.
    generator.seedRandom(std::nextafter(45296.78125, 0.0));
    EXPECT_EQ(generator.state(), 0x5EFEABU);
}

struct TimeCase {
    const char* name;
    LocalTime time;
    float seconds;
};

TEST(TimeOfDay, WorkedTimes) {
    const TimeCase cases[] = {
        {"midnight", {0, 0, 0, 0}, 0.0F},
        {"one hundredth", {0, 0, 0, 1}, 0.01F},
        {"worked example", {12, 34, 56, 78}, 45296.78125F},
        {"noon", {12, 0, 0, 0}, 43200.0F},
        {"last hundredth", {23, 59, 59, 99}, 86399.9921875F},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(timeOfDay(c.time), c.seconds) << c.name;
    }
}

// Every hundredth of the day, a leap second included, agrees with the quotient formed at the
// 64-bit significand of an x87 long double and then rounded to single.
TEST(TimeOfDay, EveryHundredthMatchesTheExtendedPrecisionQuotient) {
    // The reference quotient needs a 64-bit significand, and on platforms where long double is
    // narrower the test is skipped.
    if constexpr (LDBL_MANT_DIG != 64) {
        GTEST_SKIP() << "long double here has " << LDBL_MANT_DIG << " significand bits, not 64";
    } else {
        // 86401 seconds of 100 hundredths each, so the loop ends at 23:59:60.99.
        constexpr std::uint32_t kHundredthsUpToLeapSecond = 8640100;
        for (std::uint32_t n = 0; n < kHundredthsUpToLeapSecond; ++n) {
            const auto expected = static_cast<float>(static_cast<long double>(n) / 100.0L);
            const float actual = timeOfDay(timeFromHundredths(n));
            // A plain comparison keeps millions of passing cases cheap, and FAIL stops at the
            // first mismatch.
            if (actual != expected) {
                FAIL() << "n = " << n << ": " << actual << " instead of " << expected;
            }
        }
    }
}

// The pick equals floor(10 * S / 2^24) + 1 for every state, where r * 10 in single precision
// would round up at B33333 and E66666.
TEST(PickPosition, MatchesTheExactProductForEveryState) {
    for (std::uint32_t state = 0; state <= RandomGenerator::kStateMask; ++state) {
        const auto r = static_cast<float>(state / kStateScale);
        // For B33333 the product is 2 short of 7 * 2^24, so the floor is 6 and the pick 7;
        // rounding up to 7.0 would give 8.
        const auto expected = static_cast<int>(std::uint64_t{state} * 10 >> 24) + 1;
        if (pickPosition(r) != expected) {
            FAIL() << std::hex << "state " << state << ": " << pickPosition(r);
        }
    }
    EXPECT_EQ(pickPosition(static_cast<float>(0xB33333 / kStateScale)), 7);
    EXPECT_EQ(pickPosition(static_cast<float>(0xE66666 / kStateScale)), 9);
}

}  // namespace
}  // namespace glimmer
