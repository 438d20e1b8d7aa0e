// File times and calendar times.
#include <time.h>

#include "platform/files/file_times.h"
#include "platform/kernel/kernel_objects.h"

namespace morvel::platform {
namespace {

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(long long days, int& year, unsigned& month, unsigned& day) {
    // Shifts the count so that index 0 is March 1 at the start of a 400-year era of 146097 days,
    // which puts February and its leap day at the end of each year. Worked: days 0 gives era 4,
    // dayOfEra 135080, yearOfEra 369, dayOfYear 306, monthIndex 10, day 1, month 1, year 1970.
    days += 719468;
    // Floors the division for negative counts, so days before an era's start fall into the
    // previous era.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // Years here begin in March, so January and February belong to the next civil year.
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

// Local time as Windows fills it, from a wall-clock reading.
void FillSystemTime(const tm& fields, long nanoseconds, SYSTEMTIME* time) {
    time->wYear = static_cast<WORD>(fields.tm_year + 1900);
    time->wMonth = static_cast<WORD>(fields.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(fields.tm_wday);
    time->wDay = static_cast<WORD>(fields.tm_mday);
    time->wHour = static_cast<WORD>(fields.tm_hour);
    time->wMinute = static_cast<WORD>(fields.tm_min);
    // tm_sec can read 60 during a leap second, which SYSTEMTIME cannot hold, so it is held at 59.
    time->wSecond = static_cast<WORD>(fields.tm_sec < 60 ? fields.tm_sec : 59);
    time->wMilliseconds = static_cast<WORD>(nanoseconds / 1'000'000);
}

// The wall clock now, broken down by `breakDown` (local or universal time).
void FillNow(tm* (*breakDown)(const time_t*, tm*), SYSTEMTIME* systemTime) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm fields;
    breakDown(&now.tv_sec, &fields);
    FillSystemTime(fields, now.tv_nsec, systemTime);
}

// The largest tick count that fits a signed 64-bit value; the conversions reject anything above
// it, so ticks can be cast to long long.
constexpr std::uint64_t kLargestFileTime = 0x7FFFFFFFFFFFFFFFull;

}  // namespace

FILETIME FileTimeFromTimespec(const timespec& time) {
    const long long seconds = static_cast<long long>(time.tv_sec) + kSecondsFrom1601To1970;
    // A time before 1601 has no FILETIME and becomes zero; tv_nsec / 100 turns nanoseconds into
    // 100-nanosecond ticks.
    if (seconds < 0) return {0, 0};
    return FileTimeFromTicks(static_cast<std::uint64_t>(seconds) * kTicksPerSecond +
                             static_cast<std::uint64_t>(time.tv_nsec) / 100);
}

}  // namespace morvel::platform

using namespace morvel::platform;

// Uses the time zone's offset at that moment, so dates of files written in
// another season show the clock time they were written at.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime) {
    if (fileTime == nullptr || localFileTime == nullptr) return FailWith(ERROR_INVALID_PARAMETER);
    const std::uint64_t ticks = TicksOf(*fileTime);
    if (ticks > kLargestFileTime) return FailWith(ERROR_INVALID_PARAMETER);
    // localtime_r works on whole seconds since 1970; the sub-second ticks stay in `ticks` and
    // carry into the result.
    const time_t seconds =
        static_cast<time_t>(static_cast<long long>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970);
    tm fields;
    if (localtime_r(&seconds, &fields) == nullptr) return FailWith(ERROR_INVALID_PARAMETER);
    // tm_gmtoff is seconds east of UTC at that moment, so UTC+9 adds 9 x 3600 x kTicksPerSecond
    // ticks and a zone west of UTC subtracts.
    const long long local = static_cast<long long>(ticks) + fields.tm_gmtoff * kTicksPerSecond;
    // A western offset applied within hours of 1601 goes below zero, which no FILETIME can hold.
    if (local < 0) return FailWith(ERROR_INVALID_PARAMETER);
    *localFileTime = FileTimeFromTicks(static_cast<std::uint64_t>(local));
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
    if (fileTime == nullptr || systemTime == nullptr) return FailWith(ERROR_INVALID_PARAMETER);
    const std::uint64_t ticks = TicksOf(*fileTime);
    if (ticks > kLargestFileTime) return FailWith(ERROR_INVALID_PARAMETER);
    constexpr std::uint64_t kTicksPerDay = 86'400ull * kTicksPerSecond;
    const auto days = static_cast<long long>(ticks / kTicksPerDay);
    const std::uint64_t ticksOfDay = ticks % kTicksPerDay;
    int year;
    unsigned month, day;
    // Turns days since 1601 into days since 1970 for CivilFromDays; the remainder in ticksOfDay is
    // the time of day.
    CivilFromDays(days - kSecondsFrom1601To1970 / 86'400, year, month, day);
    // kLargestFileTime reaches into year 30828, one past the largest year accepted here.
    if (year > 30827) return FailWith(ERROR_INVALID_PARAMETER);
    systemTime->wYear = static_cast<WORD>(year);
    systemTime->wMonth = static_cast<WORD>(month);
    systemTime->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    systemTime->wDay = static_cast<WORD>(day);
    const std::uint64_t milliseconds = ticksOfDay / 10'000;
    // Hours need no modulo because ticksOfDay is always under one day.
    systemTime->wHour = static_cast<WORD>(milliseconds / 3'600'000);
    systemTime->wMinute = static_cast<WORD>(milliseconds / 60'000 % 60);
    systemTime->wSecond = static_cast<WORD>(milliseconds / 1'000 % 60);
    systemTime->wMilliseconds = static_cast<WORD>(milliseconds % 1'000);
    return TRUE;
}

void GetLocalTime(SYSTEMTIME* systemTime) { FillNow(localtime_r, systemTime); }
