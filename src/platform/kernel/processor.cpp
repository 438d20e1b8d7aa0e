// CPUID and the time-stamp counter, through the compiler's intrinsics.
#include <time.h>

#include "platform/kernel/win32.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define MORVEL_HAS_X86 1
#endif

bool PlatformHasCpuid() {
#ifdef MORVEL_HAS_X86
    // Tests the flags register's bit 21 where that is needed (32-bit x86).
    return __get_cpuid_max(0, nullptr) != 0;
#else
    return false;
#endif
}

void PlatformCpuid(unsigned leaf, unsigned subleaf, unsigned registers[4]) {
    registers[0] = registers[1] = registers[2] = registers[3] = 0;
#ifdef MORVEL_HAS_X86
    // Leaves above the highest one the processor reports answer zeros.
    const unsigned highest = __get_cpuid_max(leaf & 0x80000000u, nullptr);
    if (highest == 0 || leaf > highest) return;
    __cpuid_count(leaf, subleaf, registers[0], registers[1], registers[2], registers[3]);
#else
    (void)leaf;
    (void)subleaf;
#endif
}

std::uint64_t PlatformReadTimeStampCounter() {
#ifdef MORVEL_HAS_X86
    return __rdtsc();
#else
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
#endif
}

BOOL IsProcessorFeaturePresent(DWORD feature) {
#ifdef MORVEL_HAS_X86
    // The compiler's check also asks the system whether it saves the wide
    // registers, which CPUID alone does not tell.
    __builtin_cpu_init();
    switch (feature) {
    case PF_XMMI64_INSTRUCTIONS_AVAILABLE: return __builtin_cpu_supports("sse2") ? TRUE : FALSE;
    case PF_AVX2_INSTRUCTIONS_AVAILABLE: return __builtin_cpu_supports("avx2") ? TRUE : FALSE;
    default: return FALSE;
    }
#else
    (void)feature;
    return FALSE;
#endif
}
