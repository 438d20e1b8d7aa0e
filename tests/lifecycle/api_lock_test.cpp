// The entry lock with real threads: recursion, strict arrival order, no
// overtaking of a queued thread, and use after its resources were released.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "system/shell/api_lock.h"

namespace {

int WaiterCount() {
    EnterCriticalSection(&ApiLock.Guard);
    int count = ApiLock.WaiterCount;
    LeaveCriticalSection(&ApiLock.Guard);
    return count;
}

// Waits (bounded) until `count` threads are queued.
void WaitForWaiters(int count) {
    for (int i = 0; i < 5000 && WaiterCount() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(WaiterCount(), count);
}

struct OrderLog {
    std::mutex mutex;
    std::vector<int> order;
    void Add(int id) {
        std::lock_guard lock(mutex);
        order.push_back(id);
    }
};

class ApiLockTest : public ::testing::Test {
protected:
    void TearDown() override { ReleaseApiLockResources(); }
};

TEST_F(ApiLockTest, OnlyTheLastOfNestedReleasesWakesAWaiter) {
    LockEngine();
    LockEngine();
    LockEngine();
    EXPECT_EQ(ApiLock.RecursionCount, 3);
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        LockEngine();
        acquired = true;
        UnlockEngine();
    });
    WaitForWaiters(1);
    UnlockEngine();
    UnlockEngine();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(acquired);
    EXPECT_EQ(ApiLock.LockedFlag, 1);
    UnlockEngine();
    waiter.join();
    EXPECT_TRUE(acquired);
    EXPECT_EQ(ApiLock.LockedFlag, 0);
    EXPECT_EQ(ApiLock.RecursionCount, 0);
    EXPECT_EQ(ApiLock.OwnerThread, 0xFFFFFFFFu);
}

TEST_F(ApiLockTest, WaitersGetTheLockInArrivalOrder) {
    constexpr int kThreads = 8;
    OrderLog log;
    LockEngine();
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&log, i] {
            LockEngine();
            log.Add(i);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            UnlockEngine();
        });
        WaitForWaiters(i + 1);  // queue them one after another
    }
    UnlockEngine();
    for (auto& thread : threads) thread.join();
    std::vector<int> expected;
    for (int i = 0; i < kThreads; ++i) expected.push_back(i);
    EXPECT_EQ(log.order, expected);
}

TEST_F(ApiLockTest, ALockerDoesNotOvertakeAQueuedThreadWhenTheLockIsFree) {
    OrderLog log;
    LockEngine();
    std::thread first([&] {
        LockEngine();
        log.Add(1);
        UnlockEngine();
    });
    WaitForWaiters(1);
    UnlockEngine();  // hands the lock to the queued thread...
    LockEngine();    // ...and this thread must queue behind it
    log.Add(2);
    UnlockEngine();
    first.join();
    EXPECT_EQ(log.order, (std::vector<int>{1, 2}));
}

TEST_F(ApiLockTest, WorksAgainAfterItsResourcesWereReleased) {
    LockEngine();
    UnlockEngine();
    ReleaseApiLockResources();
    EXPECT_EQ(ApiLock.EventsCreatedFlag, 0);
    for (const auto& entry : ApiLock.Queue) ASSERT_EQ(entry.Event, nullptr);
    OrderLog log;
    LockEngine();
    EXPECT_EQ(ApiLock.EventsCreatedFlag, 1);
    std::thread other([&] {
        LockEngine();
        log.Add(2);
        UnlockEngine();
    });
    WaitForWaiters(1);
    log.Add(1);
    UnlockEngine();
    other.join();
    EXPECT_EQ(log.order, (std::vector<int>{1, 2}));
}

}  // namespace
