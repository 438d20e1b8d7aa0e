// The multimedia timer and the performance counter, both on the monotonic
// clock, so neither jumps when the wall clock is set.
#include <time.h>

#include "platform/kernel/win32.h"

namespace {

// 10 MHz, the performance-counter rate of current systems: fine enough for
// every wait, and the 64-bit count does not wrap for 29,000 years.
constexpr LONGLONG kCounterFrequency = 10'000'000;
constexpr UINT kSmallestPeriod = 1;
constexpr UINT kLargestPeriod = 1'000'000;

timespec MonotonicNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

}  // namespace

// Milliseconds since the system started, wrapping after 2^32.
DWORD timeGetTime() {
    const timespec now = MonotonicNow();
    return static_cast<DWORD>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                              static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000u);
}

MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size) {
    if (caps == nullptr || size < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
    caps->wPeriodMin = kSmallestPeriod;
    caps->wPeriodMax = kLargestPeriod;
    return TIMERR_NOERROR;
}

// The monotonic clock is always precise to the millisecond; the periods are
// only checked.
MMRESULT timeBeginPeriod(UINT period) {
    return period >= kSmallestPeriod && period <= kLargestPeriod ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

MMRESULT timeEndPeriod(UINT period) { return timeBeginPeriod(period); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (count == nullptr) return FALSE;
    const timespec now = MonotonicNow();
    count->QuadPart = static_cast<LONGLONG>(now.tv_sec) * kCounterFrequency + now.tv_nsec / 100;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (frequency == nullptr) return FALSE;
    frequency->QuadPart = kCounterFrequency;
    return TRUE;
}
