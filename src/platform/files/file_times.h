// FILETIME values: 100-nanosecond ticks since 1 January 1601 (UTC).
#pragma once

#include <time.h>

#include "platform/kernel/win32.h"

namespace morvel::platform {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr long long kSecondsFrom1601To1970 = 11'644'473'600LL;
// Ten million ticks per second, because each tick is 100 nanoseconds.
constexpr long long kTicksPerSecond = 10'000'000LL;

FILETIME FileTimeFromTimespec(const timespec& time);

// Joins the high and low 32-bit halves into one count.
constexpr std::uint64_t TicksOf(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

constexpr FILETIME FileTimeFromTicks(std::uint64_t ticks) {
    // The inverse of TicksOf. For example, 0x100000002 gives low 2 and high 1.
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace morvel::platform
