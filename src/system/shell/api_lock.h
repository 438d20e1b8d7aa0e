// The process-wide lock around engine start-up, shutdown and message
// processing: recursive, and handed to waiting threads strictly in the order
// they arrived (a newcomer never overtakes a queued thread).
//
// Its guard and waiter events are created by the first LockEngine, safely
// when several threads arrive at once, and given back by
// ReleaseApiLockResources only while no thread holds the lock, waits for it or
// is on its way in or out.
#pragma once

#include "morvel.h"  // UnlockEngine
#include "platform/kernel/win32.h"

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

// Blocks until the calling thread owns the lock; re-entrant.
void LockEngine();
// UnlockEngine (a public operation, morvel.h) releases one level of the
// calling thread's hold; a thread that does not hold the lock changes nothing.
// Closes the waiter events and the guard when no thread uses the lock (engine
// shutdown and the fatal exit); the next LockEngine creates them again. While
// the lock is in use the call does nothing and the resources stay for later.
void ReleaseApiLockResources();

// Called, outside the guard, each time a thread joins the queue, with the
// number of queued threads; for tests that must know a thread waits.
using ApiLockQueueObserver = void (*)(int waiterCount);
void SetApiLockQueueObserver(ApiLockQueueObserver observer);

// Holds the lock for one public operation.
class EngineEntryGuard {
public:
    EngineEntryGuard() { LockEngine(); }
    ~EngineEntryGuard() { UnlockEngine(); }
    EngineEntryGuard(const EngineEntryGuard&) = delete;
    EngineEntryGuard& operator=(const EngineEntryGuard&) = delete;
};
