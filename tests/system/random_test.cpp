/*
 * Tests for the shared 32-bit random generator. They cover fixed outputs after SeedRandom(4357),
 * seeding on first use, and ranged draws taken from the high half of a product. They also check
 * that the paired and scalar refill routines give identical state and outputs, and that reseeding
 * repeats the sequence. Every test changes the one global RandomGenerator, so each starts by
 * seeding or by setting its fields.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "system/services/random.h"

namespace {
std::vector<std::uint32_t> Draw(int count) {
    std::vector<std::uint32_t> values;
    for (int i = 0; i < count; ++i) values.push_back(NextRandom32());
    return values;
}
}  // namespace

TEST(Random, ReferenceSequenceForSeed4357) {
    SeedRandom(4357);
    // 625 draws go one past the generator's state, so values[624] comes from the first refill.
    const std::vector<std::uint32_t> values = Draw(625);
    EXPECT_EQ(values[0], 2867219139u);
    EXPECT_EQ(values[1], 1585203162u);
    EXPECT_EQ(values[2], 3113124129u);
    EXPECT_EQ(values[624], 1044672925u);
}

TEST(Random, UnseededGeneratorStartsAtThe625thDraw) {
    // Clearing the flag and putting the output position at the end forces a seed on the next draw.
    // The expected value is values[624] of the seed-4357 sequence.
    RandomGenerator.SeededFlag = 0;
    RandomGenerator.OutputPosition = RANDOM_STATE_WORDS;
    EXPECT_EQ(NextRandom32(), 1044672925u);
    EXPECT_EQ(RandomGenerator.SeededFlag, 1);
}

TEST(Random, RangeByMultiplyHigh) {
    struct Case {
        int max;
        int expected;
    };
    // With r = 2867219139 (the first draw after seeding with 4357).
    const Case cases[] = {{0, 0}, {9, 6}, {99, 66}, {-1, 0}, {2147483647, 1433609569}, {-2, -1}};
    for (const Case& c : cases) {
        SeedRandom(4357);
        EXPECT_EQ(GetRandomInRange(c.max), c.expected) << c.max;
    }
    SeedRandom(1);
    for (int i = 0; i < 2000; ++i) {
        const int value = GetRandomInRange(6);
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 6);
    }
}

TEST(Random, PairedAndScalarRefillsAgree) {
    for (std::uint32_t seed : {0u, 1u, 4357u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
        SeedRandom(seed);
        // Both refills must start from the same state, so it is copied before the scalar run and
        // restored before the paired one.
        RandomGeneratorState copy = RandomGenerator;
        RegenerateRandomStateScalar();
        const RandomGeneratorState scalar = RandomGenerator;
        RandomGenerator = copy;
        RegenerateRandomStateMmx();
        EXPECT_EQ(std::memcmp(scalar.Outputs, RandomGenerator.Outputs, sizeof(scalar.Outputs)), 0) << seed;
        EXPECT_EQ(
            std::memcmp(scalar.State, RandomGenerator.State, sizeof(std::uint32_t) * RANDOM_STATE_WORDS), 0);
    }
}

TEST(Random, ReseedingRestartsTheSequence) {
    SeedRandom(99);
    // 700 draws cross a refill, so the repeat also checks that reseeding resets the refill
    // position.
    const std::vector<std::uint32_t> first = Draw(700);
    SeedRandom(99);
    EXPECT_EQ(Draw(700), first);
}

TEST(Random, MmxIsDetectedOnThisProcessor) {
#if defined(__x86_64__)
    EXPECT_EQ(HasMmxSupport(), 1);
#endif
}
