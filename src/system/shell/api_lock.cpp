// Hand-off in arrival order: a release wakes only the first queued thread,
// and a thread that finds others queued joins the end of the queue even when
// the lock is free at that moment. Each waiter sleeps on the manual-reset
// event of its own queue entry, so a wake-up that comes before it starts
// waiting is not lost.
#include "system/shell/api_lock.h"

ApiLockState ApiLock = {0, 0, 0xFFFFFFFFu, {}, 0, 0, {}};

namespace {

void CreateLockResources() {
    ApiLock.EventsCreatedFlag = 1;
    for (auto& entry : ApiLock.Queue) {
        entry.ThreadId = 0;
        entry.Event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    InitializeCriticalSection(&ApiLock.Guard);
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

}  // namespace

void LockEngine() {
    if (!ApiLock.EventsCreatedFlag) CreateLockResources();
    DWORD self = GetCurrentThreadId();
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
        LeaveCriticalSection(&ApiLock.Guard);
        WaitForSingleObject(event, INFINITE);
        ResetEvent(event);
    }
}

void UnlockEngine() {
    EnterCriticalSection(&ApiLock.Guard);
    bool wake = false;
    HANDLE first = nullptr;
    if (ApiLock.RecursionCount == 1) {
        ApiLock.LockedFlag = 0;
        ApiLock.OwnerThread = 0xFFFFFFFFu;
        wake = ApiLock.WaiterCount > 0;
        if (wake) first = ApiLock.Queue[0].Event;
    }
    --ApiLock.RecursionCount;
    LeaveCriticalSection(&ApiLock.Guard);
    if (wake) {
        SetEvent(first);
        Sleep(0);
    }
}

void ReleaseApiLockResources() {
    if (!ApiLock.EventsCreatedFlag) return;
    ApiLock.EventsCreatedFlag = 0;
    for (auto& entry : ApiLock.Queue) {
        if (entry.Event) CloseHandle(entry.Event);
        entry.Event = nullptr;
    }
    DeleteCriticalSection(&ApiLock.Guard);
}
