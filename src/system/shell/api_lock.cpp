// Hand-off in arrival order: a release wakes only the first queued thread,
// and a thread that finds others queued joins the end of the queue even when
// the lock is free at that moment. Each waiter sleeps on the manual-reset
// event of its own queue entry, so a wake-up that comes before it starts
// waiting is not lost.
#include "system/shell/api_lock.h"

#include <atomic>
#include <mutex>

ApiLockState ApiLock = {0, 0, 0xFFFFFFFFu, {}, 0, 0, {}};

namespace {

// Guards the creation and the release of the lock's resources, and counts the
// threads that are inside LockEngine or UnlockEngine. A std::mutex is usable
// before any code of the engine runs, so threads racing the very first call
// cannot both create the resources.
std::mutex g_ResourceMutex;
int g_ThreadsInside = 0;
std::atomic<ApiLockQueueObserver> g_QueueObserver{nullptr};

void CreateLockResources() {
    for (auto& entry : ApiLock.Queue) {
        entry.ThreadId = 0;
        entry.Event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    InitializeCriticalSection(&ApiLock.Guard);
    ApiLock.EventsCreatedFlag = 1;
}

// Counts the caller as inside, creating the resources first when asked;
// false when they do not exist and were not to be created.
bool EnterResources(bool create) {
    std::lock_guard<std::mutex> lock(g_ResourceMutex);
    if (!ApiLock.EventsCreatedFlag) {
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
    ++ApiLock.RecursionCount;
    ApiLock.LockedFlag = 1;
    ApiLock.OwnerThread = self;
    LeaveCriticalSection(&ApiLock.Guard);
}

// The caller is entry 0: it leaves, the others move up one place and the
// freed last place gets entry 0's event.
void LeaveQueueHead() {
    if (ApiLock.WaiterCount <= 1) {
        ApiLock.WaiterCount = 0;
        return;
    }
    HANDLE kept = ApiLock.Queue[0].Event;
    for (int i = 1; i < ApiLock.WaiterCount; ++i) ApiLock.Queue[i - 1] = ApiLock.Queue[i];
    ApiLock.Queue[ApiLock.WaiterCount - 1] = LockWaitEntry{0, kept};
    --ApiLock.WaiterCount;
}

void AcquireLock(DWORD self) {
    for (;;) {
        EnterCriticalSection(&ApiLock.Guard);
        if (ApiLock.LockedFlag) {
            if (ApiLock.OwnerThread == self) return TakeLock(self);
        } else if (ApiLock.WaiterCount == 0) {
            return TakeLock(self);
        } else if (ApiLock.Queue[0].ThreadId == self) {
            LeaveQueueHead();
            return TakeLock(self);
        }
        // Join the queue, or wait a moment when it is full.
        if (ApiLock.WaiterCount >= API_LOCK_QUEUE_SIZE) {
            LeaveCriticalSection(&ApiLock.Guard);
            Sleep(1);
            continue;
        }
        // A thread already queued (woken but not first) keeps its place.
        int position = -1;
        for (int i = 0; i < ApiLock.WaiterCount; ++i)
            if (ApiLock.Queue[i].ThreadId == self) position = i;
        if (position < 0) {
            position = ApiLock.WaiterCount++;
            ApiLock.Queue[position].ThreadId = self;
        }
        HANDLE event = ApiLock.Queue[position].Event;
        const int waiters = ApiLock.WaiterCount;
        LeaveCriticalSection(&ApiLock.Guard);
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
    EnterCriticalSection(&ApiLock.Guard);
    bool wake = false;
    HANDLE first = nullptr;
    // Only the holder may release; anyone else would free the lock under it.
    const bool held = ApiLock.LockedFlag && ApiLock.OwnerThread == self;
    if (held && ApiLock.RecursionCount == 1) {
        ApiLock.LockedFlag = 0;
        ApiLock.OwnerThread = 0xFFFFFFFFu;
        wake = ApiLock.WaiterCount > 0;
        if (wake) first = ApiLock.Queue[0].Event;
    }
    if (held) --ApiLock.RecursionCount;
    LeaveCriticalSection(&ApiLock.Guard);
    if (wake) {
        SetEvent(first);
        Sleep(0);
    }
    LeaveResources();
}

void ReleaseApiLockResources() {
    std::lock_guard<std::mutex> lock(g_ResourceMutex);
    if (!ApiLock.EventsCreatedFlag) return;
    // Every change to these fields happens while its thread is counted
    // inside, so with nobody inside they are settled and may be read here.
    if (g_ThreadsInside > 0 || ApiLock.LockedFlag || ApiLock.WaiterCount > 0) return;
    ApiLock.EventsCreatedFlag = 0;
    for (auto& entry : ApiLock.Queue) {
        if (entry.Event) CloseHandle(entry.Event);
        entry.Event = nullptr;
    }
    DeleteCriticalSection(&ApiLock.Guard);
}

void SetApiLockQueueObserver(ApiLockQueueObserver observer) { g_QueueObserver.store(observer); }
