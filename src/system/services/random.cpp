#include "system/services/random.h"

#include "platform/kernel/win32.h"

RandomGeneratorState RandomGenerator = {RANDOM_STATE_WORDS, {}, {}, 0, 0};

namespace {
constexpr int kStateWords = RANDOM_STATE_WORDS;
constexpr int kShift = 397;
constexpr std::uint32_t kMatrixA = 0x9908B0DFu;
constexpr std::uint32_t kUpperMask = 0x80000000u;
constexpr std::uint32_t kLowerMask = 0x7FFFFFFFu;

inline std::uint32_t Twist(std::uint32_t current, std::uint32_t next, std::uint32_t far) {
    const std::uint32_t y = (current & kUpperMask) | (next & kLowerMask);
    return far ^ (y >> 1) ^ ((y & 1u) != 0 ? kMatrixA : 0u);
}

inline std::uint32_t Temper(std::uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

// One step of the twist over word k, reading the spare word for k = 623.
inline void TwistWord(std::uint32_t* s, int k) {
    const int far = k + kShift < kStateWords ? k + kShift : k + kShift - kStateWords;
    s[k] = Twist(s[k], s[k + 1], s[far]);
}

// Two adjacent words per step, as the MMX form does: both read only words the
// pair does not write, so the pair is independent.
inline void TwistPair(std::uint32_t* s, int k) {
    const int far = k + kShift < kStateWords ? k + kShift : k + kShift - kStateWords;
    const std::uint32_t a = Twist(s[k], s[k + 1], s[far]);
    const std::uint32_t b = Twist(s[k + 1], s[k + 2], s[far + 1]);
    s[k] = a;
    s[k + 1] = b;
}

void TwistRange(std::uint32_t* s, int begin, int end, bool paired) {
    int k = begin;
    if (paired) {
        for (; k + 1 < end; k += 2) TwistPair(s, k);
    }
    for (; k < end; ++k) TwistWord(s, k);
}

void Refill(bool paired) {
    RandomGeneratorState& g = RandomGenerator;
    // k 0..226 reads words k+397 not yet replaced; from 227 on it reads the
    // new words k-227, and k = 623 reads the new state[0] from the spare word.
    TwistRange(g.State, 0, kStateWords - kShift, paired);
    g.State[kStateWords] = g.State[0];
    TwistRange(g.State, kStateWords - kShift, kStateWords, paired);
    if (paired) {
        for (int k = 0; k < kStateWords; k += 4) {
            for (int j = 0; j < 4; ++j) g.Outputs[k + j] = Temper(g.State[k + j]);
        }
    } else {
        for (int k = 0; k < kStateWords; ++k) g.Outputs[k] = Temper(g.State[k]);
    }
    g.OutputPosition = 0;
}
}  // namespace

void RegenerateRandomStateScalar() { Refill(false); }
void RegenerateRandomStateMmx() { Refill(true); }

void RegenerateRandomState() {
    if (RandomGenerator.MmxFlag == 1) {
        RegenerateRandomStateMmx();
    } else {
        RegenerateRandomStateScalar();
    }
}

int HasMmxSupport() {
    if (!PlatformHasCpuid()) return 0;
    unsigned registers[4] = {0, 0, 0, 0};
    PlatformCpuid(0, 0, registers);
    if (registers[0] < 1) return 0;
    PlatformCpuid(1, 0, registers);
    return (registers[3] >> 23) & 1u ? 1 : 0;
}

void SeedRandom(std::uint32_t seed) {
    std::uint32_t x = seed;
    for (int k = 0; k < kStateWords; ++k) {
        std::uint32_t word = x & 0xFFFF0000u;
        x = 69069u * x + 1u;
        word |= x >> 16;
        x = 69069u * x + 1u;
        RandomGenerator.State[k] = word;
    }
    RandomGenerator.MmxFlag = HasMmxSupport();
    RandomGenerator.SeededFlag = 1;
    RegenerateRandomState();
}

std::uint32_t NextRandom32() {
    if (RandomGenerator.OutputPosition >= kStateWords) {
        if (RandomGenerator.SeededFlag == 0) SeedRandom(4357u);
        RegenerateRandomState();
    }
    return RandomGenerator.Outputs[RandomGenerator.OutputPosition++];
}

int GetRandomInRange(int max) {
    const std::uint64_t r = NextRandom32();
    // max + 1 in 64 bits, so the largest int still gives 0..max. The signed
    // product of a value below 2^32 and one of magnitude up to 2^31 cannot
    // overflow.
    const std::int64_t n = static_cast<std::int64_t>(max) + 1;
    const std::int64_t product = static_cast<std::int64_t>(r) * n;
    return static_cast<int>(product >> 32);
}
