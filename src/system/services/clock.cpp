/*
 * Routes every clock reading through a replaceable table of time sources, which defaults to the
 * system's, and keeps the microsecond clock's state that start-up fills in. GetMicroClock tries
 * the time-stamp counter, then the performance counter, then the millisecond timer, and turns raw
 * counts into microseconds with a 128-bit multiply and divide. The date helpers turn system and
 * file times into a DateRecord.
 */
#include "system/services/clock.h"

#include "system/services/math.h"
#include "system/services/run_state.h"

namespace {
// Wraps the platform read in a named function so the table can hold its address.
std::uint64_t ReadSystemTimeStampCounter() { return PlatformReadTimeStampCounter(); }

constexpr ClockSources kSystemClockSources = {
    &timeGetTime,
    &QueryPerformanceCounter,
    &ReadSystemTimeStampCounter,
    &GetLocalTime,
};

ClockSources g_ClockSources = kSystemClockSources;
}  // namespace

MicroClockState MicroClock;

void SetClockSources(const ClockSources* sources) {
    // The table is copied by value, so the caller's struct need not outlive the call.
    g_ClockSources = sources != nullptr ? *sources : kSystemClockSources;
}

const ClockSources& GetClockSources() { return g_ClockSources; }

void SetTimeStampCounterState(int flag, std::uint64_t ticksPerSecond) {
    MicroClock.TimeStampCounterFlag = flag;
    MicroClock.ProcessorTicksPerSecond = ticksPerSecond;
}

int SetupPerformanceCounter() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    MicroClock.PerformanceCounterFrequency = static_cast<std::uint64_t>(frequency.QuadPart);
    // A zero frequency means there is no counter, and the flag then sends GetMicroClock to the
    // millisecond timer.
    MicroClock.PerformanceCounterFlag = frequency.QuadPart != 0 ? 1 : 0;
    return MicroClock.PerformanceCounterFlag;
}

void SetPerformanceCounterFlag(int flag) { MicroClock.PerformanceCounterFlag = flag; }
int GetPerformanceCounterFlag() { return MicroClock.PerformanceCounterFlag; }
std::uint64_t GetPerformanceCounterFrequency() { return MicroClock.PerformanceCounterFrequency; }

DWORD ReadMillisecondTimer() { return g_ClockSources.TimeGetTime(); }

// The unsigned timer is cast to int, so readings above INT_MAX come out negative.
int GetNowMilliseconds() { return static_cast<int>(ReadMillisecondTimer()); }

std::uint64_t ScaleCountToMicroseconds(std::uint64_t count, std::uint64_t rate) {
    // Splits each value into low and high 32-bit words for the 128-bit helpers. Example: count
    // 3,000,000 at rate 3,000,000 gives 3,000,000,000,000 / 3,000,000 = 1,000,000 microseconds.
    const std::uint32_t a[2] = {static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(count >> 32)};
    const std::uint32_t million[2] = {1000000u, 0u};
    const std::uint32_t divisor[2] = {static_cast<std::uint32_t>(rate),
                                      static_cast<std::uint32_t>(rate >> 32)};
    std::uint32_t product[4];
    std::uint32_t quotient[2];
    Multiply64To128(a, million, product);
    Divide128By64(product, divisor, quotient);
    return (static_cast<std::uint64_t>(quotient[1]) << 32) | quotient[0];
}

std::uint64_t GetMicroClock(int useTimeStampCounter) {
    // A zero rate would mean no usable source of that kind: fall through.
    if (useTimeStampCounter == 1 && MicroClock.TimeStampCounterFlag == 1 && IsEngineInitialised() == 1 &&
        MicroClock.ProcessorTicksPerSecond != 0) {
        return ScaleCountToMicroseconds(g_ClockSources.ReadTimeStampCounter(),
                                        MicroClock.ProcessorTicksPerSecond);
    }
    const std::uint64_t frequency = GetPerformanceCounterFrequency();
    // The frequency is checked again because SetPerformanceCounterFlag can set the flag to 1 while
    // the stored frequency is still 0.
    if (GetPerformanceCounterFlag() == 1 && frequency != 0) {
        LARGE_INTEGER count;
        count.QuadPart = 0;
        g_ClockSources.QueryPerformanceCounter(&count);
        return ScaleCountToMicroseconds(static_cast<std::uint64_t>(count.QuadPart), frequency);
    }
    // At millisecond resolution, scaling by 1000 keeps all three paths in the same microsecond
    // unit.
    return static_cast<std::uint64_t>(ReadMillisecondTimer()) * 1000u;
}

void SystemTimeToDate(const SYSTEMTIME* time, DateRecord* date) {
    date->Year = time->wYear;
    date->Month = time->wMonth;
    date->Day = time->wDay;
    date->Hour = time->wHour;
    date->Minute = time->wMinute;
    date->Second = time->wSecond;
}

int GetLocalDateTime(DateRecord* date) {
    SYSTEMTIME time{};
    g_ClockSources.GetLocalTime(&time);
    SystemTimeToDate(&time, date);
    return 0;
}

void FileTimeToLocalDate(const FILETIME* fileTime, DateRecord* date) {
    FILETIME local{};
    SYSTEMTIME time{};
    // The file time is moved to local time first, so the result matches GetLocalDateTime's dates.
    FileTimeToLocalFileTime(fileTime, &local);
    FileTimeToSystemTime(&local, &time);
    SystemTimeToDate(&time, date);
}
