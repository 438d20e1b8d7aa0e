// The locked public operations called from several threads at once: start-up
// against message processing and shutdown against message processing. Every pass of the message pump runs
// under the entry lock, so the pump's calls must never overlap between threads; the pump's message source is
// wrapped to notice if they do.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "graphics/screen/screen.h"
#include "morvel.h"
#include "system/services/run_state.h"
#include "system/shell/api_lock.h"
#include "system/shell/main_window.h"
#include "system/shell/message_pump.h"
#include "system/shell/window_state.h"

namespace {

using lifecycle_test::EngineFixture;

std::atomic<int> g_InsidePump{0};
std::atomic<bool> g_Overlapped{false};
MessageSource g_Inner{};

// Marks one call of the pump into its source as running.
struct PumpCall {
    PumpCall() {
        if (g_InsidePump.fetch_add(1) != 0) g_Overlapped = true;
    }
    ~PumpCall() { g_InsidePump.fetch_sub(1); }
};

BOOL WatchedPeek(MSG* message, HWND window, UINT first, UINT last, UINT remove) {
    PumpCall call;
    return g_Inner.Peek(message, window, first, last, remove);
}
LRESULT WatchedDispatch(const MSG* message) {
    PumpCall call;
    return g_Inner.Dispatch(message);
}

// Starts every thread's body at once.
class StartLine {
public:
    explicit StartLine(int threads) : threads_(threads) {}
    void Arrive() {
        ready_.fetch_add(1);
        while (ready_.load() < threads_) std::this_thread::yield();
    }

private:
    int threads_;
    std::atomic<int> ready_{0};
};

class EntryRaceTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // A fresh program's window state: an engine shut down by an earlier
        // test in this process leaves its quit flag set, and the pumps racing
        // start-up would rightly answer -1 before the new window exists.
        WindowSystem = WindowSystemState{};
        ChangeWindowMode(1);
        g_Inner = GetMessageSource();
        MessageSource watched = g_Inner;
        watched.Peek = WatchedPeek;
        watched.Dispatch = WatchedDispatch;
        SetMessageSource(&watched);
        g_Overlapped = false;
    }
    void TearDown() override {
        ShutdownEngine();
        ReleaseApiLockResources();
        EngineFixture::TearDown();
    }
    static void ExpectLockAtRest() {
        EXPECT_EQ(ApiLock.LockedFlag, 0);
        EXPECT_EQ(ApiLock.RecursionCount, 0);
        EXPECT_EQ(ApiLock.WaiterCount, 0);
    }
};

constexpr int kPumpingThreads = 3;
constexpr int kPumpCalls = 300;

// Threads that process messages a fixed number of times while the main thread
// runs `mainWork`; returns what the calls answered.
std::vector<int> PumpAlongside(void (*mainWork)()) {
    StartLine start(kPumpingThreads + 1);
    std::vector<int> results(kPumpingThreads * kPumpCalls);
    std::vector<std::thread> threads;
    for (int t = 0; t < kPumpingThreads; ++t) {
        threads.emplace_back([&, t] {
            start.Arrive();
            for (int i = 0; i < kPumpCalls; ++i) results[t * kPumpCalls + i] = ProcessEngineMessages();
        });
    }
    start.Arrive();
    mainWork();
    for (auto& thread : threads) thread.join();
    return results;
}

TEST_F(EntryRaceTest, StartUpAgainstMessageProcessing) {
    std::vector<int> results = PumpAlongside([] { ASSERT_EQ(InitializeEngine(), 0); });
    EXPECT_FALSE(g_Overlapped) << "a pump ran beside start-up or beside another pump";
    EXPECT_EQ(IsEngineInitialised(), 1);
    EXPECT_NE(GetEngineWindowHandle(), nullptr);
    EXPECT_TRUE(std::all_of(results.begin(), results.end(), [](int r) { return r == 0; }));
    ExpectLockAtRest();
    EXPECT_EQ(ShutdownEngine(), 0);
}

TEST_F(EntryRaceTest, ShutdownAgainstMessageProcessing) {
    ASSERT_EQ(InitializeEngine(), 0);
    std::vector<int> results = PumpAlongside([] { EXPECT_EQ(ShutdownEngine(), 0); });
    EXPECT_FALSE(g_Overlapped) << "a pump ran beside shutdown or beside another pump";
    EXPECT_EQ(IsEngineInitialised(), 0);
    // Calls before the shutdown go on (0); those after it see the quit flag.
    for (int t = 0; t < kPumpingThreads; ++t) {
        auto first = results.begin() + t * kPumpCalls, last = first + kPumpCalls;
        auto quitting = std::find(first, last, -1);
        EXPECT_TRUE(std::all_of(first, quitting, [](int r) { return r == 0; }));
        EXPECT_TRUE(std::all_of(quitting, last, [](int r) { return r == -1; }));
    }
    ExpectLockAtRest();
    // The shutdown may have left the lock's resources to the threads still
    // queued then; with everybody gone they are given back.
    ReleaseApiLockResources();
    EXPECT_EQ(ApiLock.EventsCreatedFlag, 0);
}

}  // namespace
