/*
 * Checks FILETIME handling. Counts of 100-ns ticks since 1601 are converted to calendar fields,
 * with weekdays counted from Sunday as 0. An out-of-range count must be refused. The local
 * conversion must follow TZ, and GetLocalTime must give fields in range.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/kernel/win32.h"

namespace {

// The 64-bit tick count is split into its low and high 32-bit halves, in the order FILETIME stores
// them.
FILETIME FromTicks(std::uint64_t ticks) {
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

// The table starts at tick 0, which is 1601-01-01, a Monday and so day 1. From that numbering
// Sunday is 0, and the 1970 case is a Thursday, day 4.
TEST(FileTimes, ToSystemTime) {
    const struct {
        std::uint64_t ticks;
        WORD year, month, dayOfWeek, day, hour, minute, second, milliseconds;
    } cases[] = {
        {0, 1601, 1, 1, 1, 0, 0, 0, 0},                      // a Monday
        {116444736000000000ull, 1970, 1, 4, 1, 0, 0, 0, 0},  // a Thursday
        {134416726415000000ull, 2026, 12, 0, 13, 21, 57, 21, 500},
        {126227807999990000ull, 2000, 12, 0, 31, 23, 59, 59, 999},
        {125962560000000000ull, 2000, 2, 2, 29, 0, 0, 0, 0},  // a leap day
    };
    for (const auto& c : cases) {
        const FILETIME time = FromTicks(c.ticks);
        SYSTEMTIME fields;
        ASSERT_TRUE(FileTimeToSystemTime(&time, &fields)) << c.ticks;
        EXPECT_EQ(fields.wYear, c.year) << c.ticks;
        EXPECT_EQ(fields.wMonth, c.month) << c.ticks;
        EXPECT_EQ(fields.wDayOfWeek, c.dayOfWeek) << c.ticks;
        EXPECT_EQ(fields.wDay, c.day) << c.ticks;
        EXPECT_EQ(fields.wHour, c.hour) << c.ticks;
        EXPECT_EQ(fields.wMinute, c.minute) << c.ticks;
        EXPECT_EQ(fields.wSecond, c.second) << c.ticks;
        EXPECT_EQ(fields.wMilliseconds, c.milliseconds) << c.ticks;
    }
    // A tick count with the top bit set must be refused.
    const FILETIME tooLate = FromTicks(0x8000000000000000ull);
    SYSTEMTIME fields;
    EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &fields));
}

TEST(FileTimes, ToLocalFileTimeUsesTheZone) {
    const char* saved = std::getenv("TZ");
    const std::string savedZone = saved ? saved : "";
    // "JST-9" is a POSIX zone nine hours east of UTC with no daylight saving. tzset makes the C
    // library reread TZ.
    setenv("TZ", "JST-9", 1);
    tzset();
    const FILETIME utc = FromTicks(134416726415000000ull);
    FILETIME local;
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    // Nine hours is 9 x 3600 s x 10,000,000 ticks per second, which is 324,000,000,000 ticks.
    const std::uint64_t nine = 9ull * 3600 * 10'000'000;
    EXPECT_EQ((static_cast<std::uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime,
              134416726415000000ull + nine);
    // The saved zone is restored, or TZ is unset, and then tzset runs so later tests see the
    // original zone.
    if (saved) {
        setenv("TZ", savedZone.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST(FileTimes, CalendarNowIsPlausible) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    EXPECT_GE(now.wYear, 2024);
    EXPECT_GE(now.wMonth, 1);
    EXPECT_LE(now.wMonth, 12);
    EXPECT_LE(now.wDayOfWeek, 6);
    EXPECT_LE(now.wHour, 23);
    EXPECT_LE(now.wMilliseconds, 999);
}
