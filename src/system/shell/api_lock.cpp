// Hand-off in arrival order: a release wakes only the first queued thread,
// and a thread that finds others queued joins the end of the queue even when
// the lock is free at that moment. Each waiter sleeps on the manual-reset
// event of its own queue entry, so a wake-up that comes before it starts
// waiting is not lost.
#include "system/shell/api_lock.h"

#include <atomic>
#include <mutex>

ApiLockState g_ApiLock = {0, 0, 0xFFFFFFFFu, {}, 0, 0, {}};

namespace {

// Guards the creation and the release of the lock's resources, and counts the
// threads that are inside LockEngine or UnlockEngine. A std::mutex is usable
// before any code of the engine runs, so threads racing the very first call
// cannot both create the resources.
std::mutex g_ResourceMutex;
int g_ThreadsInside = 0;
std::atomic<ApiLockQueueObserver> g_QueueObserver{nullptr};

void CreateLockResources() {
    for (auto& entry : g_ApiLock.Queue) {
        entry.ThreadId = 0;
        entry.Event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    InitializeCriticalSection(&g_ApiLock.Guard);
    g_ApiLock.EventsCreatedFlag = 1;
}

// Counts the caller as inside, creating the resources first when asked;
// false when they do not exist and were not to be created.
bool EnterResources(bool create) {
    std::lock_guard<std::mutex> lock(g_ResourceMutex);
    if (!g_ApiLock.EventsCreatedFlag) {
        if (!create) return false;
        CreateLockResources();
    }
    ++g_ThreadsInside;
    return true;
}

void LeaveResources() {
    std::lock_guard<std::mutex> lock(g_ResourceMutex);
    --g_ThreadsInside;
}

void TakeLock(DWORD self) {
    ++g_ApiLock.RecursionCount;
    g_ApiLock.LockedFlag = 1;
    g_ApiLock.OwnerThread = self;
    LeaveCriticalSection(&g_ApiLock.Guard);
}

// The caller is entry 0: it leaves, the others move up one place and the
// freed last place gets entry 0's event.
void LeaveQueueHead() {
    if (g_ApiLock.WaiterCount <= 1) {
        g_ApiLock.WaiterCount = 0;
        return;
    }
    HANDLE kept = g_ApiLock.Queue[0].Event;
    for (int i = 1; i < g_ApiLock.WaiterCount; ++i) g_ApiLock.Queue[i - 1] = g_ApiLock.Queue[i];
    g_ApiLock.Queue[g_ApiLock.WaiterCount - 1] = LockWaitEntry{0, kept};
    --g_ApiLock.WaiterCount;
}

void AcquireLock(DWORD self) {
    for (;;) {
        EnterCriticalSection(&g_ApiLock.Guard);
        if (g_ApiLock.LockedFlag) {
            if (g_ApiLock.OwnerThread == self) return TakeLock(self);
        } else if (g_ApiLock.WaiterCount == 0) {
            return TakeLock(self);
        } else if (g_ApiLock.Queue[0].ThreadId == self) {
            LeaveQueueHead();
            return TakeLock(self);
        }
        // Join the queue, or wait a moment when it is full.
        if (g_ApiLock.WaiterCount >= API_LOCK_QUEUE_SIZE) {
            LeaveCriticalSection(&g_ApiLock.Guard);
            Sleep(1);
            continue;
        }
        // A thread already queued (woken but not first) keeps its place.
        int position = -1;
        for (int i = 0; i < g_ApiLock.WaiterCount; ++i)
            if (g_ApiLock.Queue[i].ThreadId == self) position = i;
        if (position < 0) {
            position = g_ApiLock.WaiterCount++;
            g_ApiLock.Queue[position].ThreadId = self;
        }
        HANDLE event = g_ApiLock.Queue[position].Event;
        const int waiters = g_ApiLock.WaiterCount;
        LeaveCriticalSection(&g_ApiLock.Guard);
        if (ApiLockQueueObserver observer = g_QueueObserver.load()) observer(waiters);
        WaitForSingleObject(event, INFINITE);
        ResetEvent(event);
    }
}

}  // namespace

void LockEngine() {
    EnterResources(true);
    AcquireLock(GetCurrentThreadId());
    LeaveResources();
}

void UnlockEngine() {
    if (!EnterResources(false)) return;  // never locked: nothing to release
    const DWORD self = GetCurrentThreadId();
    EnterCriticalSection(&g_ApiLock.Guard);
    bool wake = false;
    HANDLE first = nullptr;
    // Only the holder may release; anyone else would free the lock under it.
    const bool held = g_ApiLock.LockedFlag && g_ApiLock.OwnerThread == self;
    if (held && g_ApiLock.RecursionCount == 1) {
        g_ApiLock.LockedFlag = 0;
        g_ApiLock.OwnerThread = 0xFFFFFFFFu;
        wake = g_ApiLock.WaiterCount > 0;
        if (wake) first = g_ApiLock.Queue[0].Event;
    }
    if (held) --g_ApiLock.RecursionCount;
    LeaveCriticalSection(&g_ApiLock.Guard);
    if (wake) {
        SetEvent(first);
        Sleep(0);
    }
    LeaveResources();
}

void ReleaseApiLockResources() {
    std::lock_guard<std::mutex> lock(g_ResourceMutex);
    if (!g_ApiLock.EventsCreatedFlag) return;
    // Every change to these fields happens while its thread is counted
    // inside, so with nobody inside they are settled and may be read here.
    if (g_ThreadsInside > 0 || g_ApiLock.LockedFlag || g_ApiLock.WaiterCount > 0) return;
    g_ApiLock.EventsCreatedFlag = 0;
    for (auto& entry : g_ApiLock.Queue) {
        if (entry.Event) CloseHandle(entry.Event);
        entry.Event = nullptr;
    }
    DeleteCriticalSection(&g_ApiLock.Guard);
}

void SetApiLockQueueObserver(ApiLockQueueObserver observer) { g_QueueObserver.store(observer); }
