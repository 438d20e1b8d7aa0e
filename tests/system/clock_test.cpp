/*
 * Checks the engine clock. GetMicroClock chooses between a millisecond timer, a performance
 * counter and a time-stamp counter, counts are scaled to microseconds without overflow,
 * millisecond reads are signed, and dates are converted to local time. The fixture installs
 * FakeClock's sources and saves MicroClock. Each case then sets the flags, rates and fake readings
 * before a single read. Teardown puts the saved state back and detaches the fake sources, and the
 * SystemClock tests read the real ones.
 */
#include "log_fixture.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include "system/services/clock.h"
#include "system/services/run_state.h"

namespace {
// Compares the six date fields by index, so a failure names the field: 0 for Year up to 5 for
// Second.
void ExpectDate(const DateRecord& date, const DateRecord& expected) {
    const int got[6] = {date.Year, date.Month, date.Day, date.Hour, date.Minute, date.Second};
    const int want[6] = {expected.Year, expected.Month,  expected.Day,
                         expected.Hour, expected.Minute, expected.Second};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], want[i]) << "field " << i;
}

class MicroClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeClock::Install();
        savedClock = MicroClock;
    }
    void TearDown() override {
        SetEngineInitialised(0);
        MicroClock = savedClock;
        SetClockSources(nullptr);
    }
    MicroClockState savedClock;
};
}  // namespace

TEST_F(MicroClockTest, SourcesByFlags) {
    struct Case {
        const char* name;
        int counterFlag;
        std::uint64_t frequency;
        int tscFlag;
        std::uint64_t tscRate;
        int initialised;
        int useTsc;
        LONGLONG counter;
        std::uint64_t tsc;
        DWORD millis;
        std::uint64_t expected;
    };
    // Traced: a counter of 3579545 at 3579545 Hz is one second, 1000000. A time-stamp count of 6e9
    // at 3e9 per second is two seconds, 2000000. When the engine is not started, the caller passes
    // 0, the flag is off or the frequency is 0, the millisecond reading times 1000 is returned, so
    // 5 gives 5000.
    const Case cases[] = {
        {"millisecond timer", 0, 0, 0, 0, 0, 0, 0, 0, 1234, 1234000},
        {"timer after the wrap", 0, 0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFFu, 4294967295000ull},
        {"counter at 3.579545 MHz", 1, 3579545, 0, 0, 0, 0, 3579545, 0, 5, 1000000},
        {"counter 2^63 at 10 MHz", 1, 10000000, 0, 0, 0, 0, LONGLONG(1) << 62, 0, 5, 461168601842738790ull},
        {"zero frequency falls back", 1, 0, 0, 0, 0, 0, 99, 0, 7, 7000},
        {"tsc when running", 1, 1000, 1, 3000000000ull, 1, 1, 5, 6000000000ull, 5, 2000000},
        {"tsc before start-up", 1, 1000, 1, 3000000000ull, 0, 1, 5, 6000000000ull, 5, 5000},
        {"tsc not asked for", 1, 1000, 1, 3000000000ull, 1, 0, 5, 6000000000ull, 5, 5000},
        {"no tsc", 0, 0, 0, 0, 1, 1, 5, 6000000000ull, 5, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MicroClock.PerformanceCounterFlag = c.counterFlag;
        MicroClock.PerformanceCounterFrequency = c.frequency;
        SetEngineInitialised(c.initialised);
        SetTimeStampCounterState(c.tscFlag, c.tscRate);
        FakeClock::Counter = c.counter;
        FakeClock::Tsc = c.tsc;
        FakeClock::Now = c.millis;
        EXPECT_EQ(GetMicroClock(c.useTsc), c.expected);
    }
}

TEST_F(MicroClockTest, FullRangeCounterDoesNotOverflow) {
    // 2^63 / 10 truncates to 922337203685477580. ~0 at 1 MHz comes back unchanged although ~0
    // times 10^6 exceeds 64 bits. 3 ticks at 1 GHz is 0.003 microseconds, which truncates to 0.
    EXPECT_EQ(ScaleCountToMicroseconds(1ull << 63, 10000000), 922337203685477580ull);
    EXPECT_EQ(ScaleCountToMicroseconds(~0ull, 1000000), ~0ull);
    EXPECT_EQ(ScaleCountToMicroseconds(3, 1000000000), 0u);
}

TEST_F(MicroClockTest, MillisecondsAndDates) {
    FakeClock::Now = 0xFFFFFFFEu;
    // The unsigned reading 0xFFFFFFFE comes back as the signed -2.
    EXPECT_EQ(GetNowMilliseconds(), -2);
    // The third field (day of week) and the last field (milliseconds) are not carried into the
    // date.
    FakeClock::Date = SYSTEMTIME{2026, 12, 0, 13, 21, 57, 21, 999};
    DateRecord date{};
    EXPECT_EQ(GetLocalDateTime(&date), 0);
    ExpectDate(date, {2026, 12, 13, 21, 57, 21});
}

TEST(SystemClock, RealSourcesMoveForward) {
    SetClockSources(nullptr);
    const std::uint64_t first = GetMicroClock(0);
    Sleep(2);
    EXPECT_GE(GetMicroClock(0), first);
    DateRecord date{};
    GetLocalDateTime(&date);
    EXPECT_GE(date.Year, 2000);
    EXPECT_GE(date.Month, 1);
    EXPECT_LE(date.Month, 12);
}

TEST(SystemClock, FileTimeToLocalDateInUtc) {
    const char* savedZone = std::getenv("TZ");
    const std::string saved = savedZone != nullptr ? savedZone : "";
    // With TZ at UTC the local date equals the UTC one. The previous zone, or its absence, is
    // restored afterwards, and tzset rereads it.
    setenv("TZ", "UTC", 1);
    tzset();
    // 2026-12-13 21:57:21.1234567 UTC in 100 ns units since 1601.
    const std::uint64_t ticks = 134416726411234567ull;
    const FILETIME time = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    DateRecord date{};
    FileTimeToLocalDate(&time, &date);
    ExpectDate(date, {2026, 12, 13, 21, 57, 21});
    if (savedZone != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}
