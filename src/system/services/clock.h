// Clocks and dates: the millisecond timer, the 64-bit microsecond clock and
// the local calendar time. Every reading goes through a replaceable set of
// time sources so tests can drive the clocks without waiting.
#pragma once

#include <cstdint>

#include "morvel.h"  // GetNowMilliseconds
#include "platform/kernel/win32.h"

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

// What the microsecond clock reads: the time-stamp counter as the system
// report measured it, and the performance counter as start-up found it (and
// the window's timer test kept or dropped it). It reads the time-stamp counter
// only while the engine runs (system/services/run_state.h).
struct MicroClockState {
    int TimeStampCounterFlag;
    std::uint64_t ProcessorTicksPerSecond;
    int PerformanceCounterFlag;  // 1 when the clocks use the performance counter
    std::uint64_t PerformanceCounterFrequency;
};
extern MicroClockState MicroClock;

void SetTimeStampCounterState(int flag, std::uint64_t ticksPerSecond);
// Asks the system for the performance counter's frequency and uses the
// counter when there is one. Returns the new flag.
int SetupPerformanceCounter();
// 0 leaves the counter for the millisecond timer (the frequency is kept).
void SetPerformanceCounterFlag(int flag);
int GetPerformanceCounterFlag();
std::uint64_t GetPerformanceCounterFrequency();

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
