// The process-wide lock around engine start-up, shutdown and message
// processing: recursive, and handed to waiting threads strictly in the order
// they arrived (a newcomer never overtakes a queued thread).
#pragma once

#include "platform/win32.h"

constexpr int API_LOCK_QUEUE_SIZE = 4096;

struct LockWaitEntry {
    DWORD ThreadId;
    HANDLE Event;  // manual reset; travels with the entry as the queue moves
};

struct ApiLockState {
    int RecursionCount;
    int LockedFlag;
    DWORD OwnerThread;  // 0xFFFFFFFF when free
    LockWaitEntry Queue[API_LOCK_QUEUE_SIZE];
    int EventsCreatedFlag;
    int WaiterCount;
    CRITICAL_SECTION Guard;
};
extern ApiLockState ApiLock;

void LockEngine();
void UnlockEngine();
// Closes the waiter events and the guard once no thread uses the lock (engine
// shutdown and the fatal exit); the next LockEngine creates them again.
void ReleaseApiLockResources();
