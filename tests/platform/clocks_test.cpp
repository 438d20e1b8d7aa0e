/*
 * Checks the layer's clocks against fixed numbers: the performance counter ticks ten million times
 * a second and grows across a sleep, and the multimedia timer reports a one-millisecond minimum
 * period and refuses a short record and a zero period.
 */
#include <gtest/gtest.h>

#include "platform/kernel/win32.h"

TEST(Clocks, PerformanceCounterIsMonotonic) {
    LARGE_INTEGER frequency;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 10'000'000);
    LARGE_INTEGER first, second;
    ASSERT_TRUE(QueryPerformanceCounter(&first));
    Sleep(2);
    ASSERT_TRUE(QueryPerformanceCounter(&second));
    // Two milliseconds at this frequency is 2 * 10'000'000 / 1000 = 20'000 ticks.
    EXPECT_GE(second.QuadPart - first.QuadPart, 2 * frequency.QuadPart / 1000);
}

TEST(Clocks, MultimediaTimer) {
    const DWORD start = timeGetTime();
    Sleep(2);
    EXPECT_GE(static_cast<DWORD>(timeGetTime() - start), 2u);
    TIMECAPS caps;
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 1u);
    EXPECT_GE(caps.wPeriodMax, caps.wPeriodMin);
    EXPECT_EQ(timeGetDevCaps(&caps, 1), TIMERR_NOCANDO);
    EXPECT_EQ(timeBeginPeriod(caps.wPeriodMin), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(caps.wPeriodMin), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
}
