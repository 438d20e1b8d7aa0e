// The engine's random numbers: one MT19937 generator with the 1998 reference
// seeding. Outputs are produced 624 at a time; a paired refill (two words per
// step) gives bit-identical results and is used where the processor has MMX.
#pragma once

#include <cstdint>

#include "morvel.h"  // GetRandomInRange

constexpr int RANDOM_STATE_WORDS = 624;

struct RandomGeneratorState {
    int OutputPosition;  // next output; 624 = used up
    std::uint32_t Outputs[RANDOM_STATE_WORDS];
    std::uint32_t State[RANDOM_STATE_WORDS + 1];  // the spare word takes State[0] during a refill
    int SeededFlag;
    int MmxFlag;
};
extern RandomGeneratorState RandomGenerator;

void SeedRandom(std::uint32_t seed);
std::uint32_t NextRandom32();
int HasMmxSupport();
// Refills the outputs (paired form when the MMX flag is set); position 0.
void RegenerateRandomState();
void RegenerateRandomStateScalar();
void RegenerateRandomStateMmx();
