// Clocks and dates: the millisecond timer, the 64-bit microsecond clock and
// the local calendar time. Every reading goes through a replaceable set of
// time sources so tests can drive the clocks without waiting.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// Six ints in local time; no day of the week, no milliseconds.
struct DateRecord {
    int Year;
    int Month;
    int Day;
    int Hour;
    int Minute;
    int Second;
};

// Where the clocks read time. Every member is required.
struct ClockSources {
    DWORD (*TimeGetTime)();
    BOOL (*QueryPerformanceCounter)(LARGE_INTEGER* count);
    std::uint64_t (*ReadTimeStampCounter)();
    void (*GetLocalTime)(SYSTEMTIME* time);
};

// Installs a set of time sources (copied); null restores the system's.
void SetClockSources(const ClockSources* sources);
const ClockSources& GetClockSources();

// The time-stamp counter as the system report measured it. The microsecond
// clock also reads the performance-counter choice and the initialised flag
// of the engine's life-cycle state (system/window_state.h).
struct MicroClockState {
    int TimeStampCounterFlag;
    std::uint64_t ProcessorTicksPerSecond;
};
extern MicroClockState MicroClock;

void SetTimeStampCounterState(int flag, std::uint64_t ticksPerSecond);

// Milliseconds since the system started (timeGetTime), wrapping after 2^32.
int GetNowMilliseconds();
// timeGetTime through the installed sources, unsigned.
DWORD ReadMillisecondTimer();
// Microseconds from an arbitrary origin. Flag 1 uses the time-stamp counter
// when it was measured and the engine runs; otherwise the performance counter
// when there is one, else the millisecond timer x 1000. Exact for any counter
// value and frequency (128-bit intermediate).
std::uint64_t GetMicroClock(int useTimeStampCounter);
// count x 1,000,000 / rate, truncated, exact through 128 bits.
std::uint64_t ScaleCountToMicroseconds(std::uint64_t count, std::uint64_t rate);

int GetLocalDateTime(DateRecord* date);
void FileTimeToLocalDate(const FILETIME* fileTime, DateRecord* date);
void SystemTimeToDate(const SYSTEMTIME* time, DateRecord* date);
