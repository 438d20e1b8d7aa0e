// The entry lock with real threads: recursion, strict arrival order, no
// overtaking of a queued thread, threads racing its first use, and its
// resources kept while anyone still uses them. A test learns that a thread
// waits from the lock's queue observer, never by sleeping.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "system/shell/api_lock.h"

namespace {

// The number of queued threads as the lock last reported it.
struct QueueWatch {
    std::mutex mutex;
    std::condition_variable changed;
    int waiters = 0;
};
QueueWatch g_Watch;

void OnQueueJoined(int waiters) {
    std::lock_guard<std::mutex> lock(g_Watch.mutex);
    g_Watch.waiters = waiters;
    g_Watch.changed.notify_all();
}

// Returns once `count` threads are queued.
void WaitForWaiters(int count) {
    std::unique_lock<std::mutex> lock(g_Watch.mutex);
    g_Watch.changed.wait(lock, [&] { return g_Watch.waiters >= count; });
}

struct OrderLog {
    std::mutex mutex;
    std::vector<int> order;
    void Add(int id) {
        std::lock_guard lock(mutex);
        order.push_back(id);
    }
};

// A thread that waits for the lock, notes that it got it and lets go again;
// returns once the thread is queued behind `queuedBefore` others.
std::thread QueuedWaiter(std::atomic<bool>& acquired, int queuedBefore = 0) {
    std::thread waiter([&acquired] {
        LockEngine();
        acquired = true;
        UnlockEngine();
    });
    WaitForWaiters(queuedBefore + 1);
    return waiter;
}

class ApiLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_Watch.waiters = 0;
        SetApiLockQueueObserver(OnQueueJoined);
    }
    void TearDown() override {
        SetApiLockQueueObserver(nullptr);
        ReleaseApiLockResources();
    }
};

TEST_F(ApiLockTest, OnlyTheLastOfNestedReleasesWakesAWaiter) {
    LockEngine();
    LockEngine();
    LockEngine();
    EXPECT_EQ(ApiLock.RecursionCount, 3);
    std::atomic<bool> acquired{false};
    std::thread waiter = QueuedWaiter(acquired);
    UnlockEngine();
    UnlockEngine();
    EXPECT_EQ(ApiLock.LockedFlag, 1);
    EXPECT_EQ(ApiLock.RecursionCount, 1);
    EXPECT_EQ(ApiLock.WaiterCount, 1);
    EXPECT_FALSE(acquired);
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

TEST_F(ApiLockTest, ResourcesStayWhileTheLockIsHeldOrAThreadIsQueued) {
    LockEngine();
    ReleaseApiLockResources();  // held: refused
    EXPECT_EQ(ApiLock.EventsCreatedFlag, 1);
    std::atomic<bool> acquired{false};
    std::thread waiter = QueuedWaiter(acquired);
    UnlockEngine();
    // The waiter may or may not have taken the lock by now; either way it
    // still uses the resources until it is done, so they must stay.
    ReleaseApiLockResources();
    waiter.join();
    EXPECT_TRUE(acquired);
    EXPECT_EQ(ApiLock.LockedFlag, 0);
    ReleaseApiLockResources();  // nobody left: released
    EXPECT_EQ(ApiLock.EventsCreatedFlag, 0);
}

TEST_F(ApiLockTest, OnlyTheHolderCanRelease) {
    UnlockEngine();  // never locked: nothing happens, nothing is created
    EXPECT_EQ(ApiLock.EventsCreatedFlag, 0);
    LockEngine();
    std::thread stranger([] { UnlockEngine(); });
    stranger.join();
    EXPECT_EQ(ApiLock.LockedFlag, 1);
    EXPECT_EQ(ApiLock.RecursionCount, 1);
    EXPECT_EQ(ApiLock.OwnerThread, GetCurrentThreadId());
    UnlockEngine();
    EXPECT_EQ(ApiLock.LockedFlag, 0);
    UnlockEngine();  // one release too many changes nothing either
    EXPECT_EQ(ApiLock.RecursionCount, 0);
}

TEST_F(ApiLockTest, ThreadsRacingTheFirstUseShareOneLock) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    for (int attempt = 0; attempt < 5; ++attempt) {
        ASSERT_EQ(ApiLock.EventsCreatedFlag, 0);
        std::atomic<int> ready{0};
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false};
        int counter = 0;  // guarded by the engine lock alone
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&] {
                ready.fetch_add(1);
                while (ready.load() < kThreads) std::this_thread::yield();
                for (int round = 0; round < kRounds; ++round) {
                    EngineEntryGuard guard;
                    if (inside.fetch_add(1) != 0) overlapped = true;
                    ++counter;
                    inside.fetch_sub(1);
                }
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_FALSE(overlapped);
        EXPECT_EQ(counter, kThreads * kRounds);
        EXPECT_EQ(ApiLock.LockedFlag, 0);
        EXPECT_EQ(ApiLock.WaiterCount, 0);
        ReleaseApiLockResources();
    }
}

}  // namespace
