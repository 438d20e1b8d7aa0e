/*
 * Checks events and critical sections. For events it covers manual and auto reset, zero-time
 * waits, timed and endless waits, invalid handles and release of several waiters at once. For
 * critical sections it covers re-entry by the owner and mutual exclusion across threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/kernel/win32.h"

TEST(Events, ResetRulesAndZeroWaits) {
    const struct {
        BOOL manualReset, initialState;
        // The two waits show the initial state and whether one successful wait consumes it.
        DWORD firstWait, secondWait;  // two zero-time waits in a row
    } cases[] = {
        {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},  // manual: stays signalled
        {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},  // auto: one waiter per signal
        {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
    };
    // Each case starts from its initial state. Two SetEvent calls followed by two waits show that
    // an auto-reset event lets exactly one wait through. ResetEvent after SetEvent must leave the
    // event unsignalled for either kind.
    for (const auto& c : cases) {
        HANDLE event = CreateEventA(nullptr, c.manualReset, c.initialState, nullptr);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.firstWait);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
        EXPECT_TRUE(SetEvent(event));
        EXPECT_TRUE(SetEvent(event));  // signals do not add up
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.manualReset ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        EXPECT_TRUE(SetEvent(event));
        EXPECT_TRUE(ResetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(CloseHandle(event));
    }
}

TEST(Events, TimedAndEndlessWaits) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // A 2 ms wait on an unsignalled event must time out.
    EXPECT_EQ(WaitForSingleObject(event, 2), WAIT_TIMEOUT);
    // The setter may run before or after the wait begins. Either way the endless wait must return
    // WAIT_OBJECT_0, because the signal stays until a wait takes it.
    std::thread setter([&] { SetEvent(event); });
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    setter.join();
    std::thread laterSetter([&] { SetEvent(event); });
    // Here the 60-second bound must end early on the signal rather than expire.
    EXPECT_EQ(WaitForSingleObject(event, 60'000), WAIT_OBJECT_0);
    laterSetter.join();
    CloseHandle(event);

    // A null handle must give WAIT_FAILED with ERROR_INVALID_HANDLE.
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // SetEvent on a handle that is not an event, here the heap, must fail.
    EXPECT_FALSE(SetEvent(GetProcessHeap()));
}

TEST(Events, ManualResetReleasesEveryWaiter) {
    HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            // Only a successful wait counts. One SetEvent on a manual-reset event must let all
            // four through.
            if (WaitForSingleObject(gate, INFINITE) == WAIT_OBJECT_0) ++passed;
        });
    }
    SetEvent(gate);
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_EQ(passed, 4);
    CloseHandle(gate);
}

TEST(CriticalSections, AreRecursiveAndExclusive) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);  // the owner may enter again
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);

    // counter is a plain long, so the 4 x 1000 increments can only total exactly 4000 if the
    // section excludes the other threads.
    long counter = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                EnterCriticalSection(&section);
                // The increment is a separate read and write, so without exclusion two threads
                // could store the same value.
                counter = counter + 1;
                LeaveCriticalSection(&section);
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(counter, 4000);
    DeleteCriticalSection(&section);
}
