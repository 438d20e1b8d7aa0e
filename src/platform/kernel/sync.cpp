// Events, waits, critical sections and interlocked arithmetic.
#include <condition_variable>
#include <new>

#include "platform/kernel/kernel_objects.h"
#include "platform/kernel/sync_wait.h"

namespace morvel::platform {
namespace {

// signalled_ holds the event's state under mutex_, and changed_ wakes the threads waiting in Wait
// when Set runs.
class EventObject final : public WaitableObject {
public:
    EventObject(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}

    DWORD Wait(DWORD milliseconds) override {
        std::unique_lock lock(mutex_);
        // The predicate is tested again under the lock after each wake-up, so a spurious wake-up
        // or a signal taken by another waiter keeps this one waiting until its time-out.
        if (!WaitWithTimeout(changed_, lock, milliseconds, [&] { return signalled_; })) {
            return WAIT_TIMEOUT;
        }
        // An auto-reset event lets exactly one waiter through per signal.
        if (!manualReset_) signalled_ = false;
        return WAIT_OBJECT_0;
    }

    void Set() {
        std::lock_guard lock(mutex_);
        signalled_ = true;
        // A manual-reset signal stays set for every waiter, so all are woken; an auto-reset signal
        // can be consumed by one only, so one is woken.
        if (manualReset_) {
            changed_.notify_all();
        } else {
            changed_.notify_one();
        }
    }

    void Reset() {
        std::lock_guard lock(mutex_);
        // No waiter is notified, since none could proceed on a cleared signal.
        signalled_ = false;
    }

private:
    const bool manualReset_;
    bool signalled_;
    std::mutex mutex_;
    std::condition_variable changed_;
};

// Null for an unknown handle or a handle of another kind, such as a thread, with the last error
// set for the caller.
std::shared_ptr<EventObject> LookupEvent(HANDLE event) {
    std::shared_ptr<EventObject> object = LookupHandleAs<EventObject>(event);
    if (!object) FailWith(ERROR_INVALID_HANDLE);
    return object;
}

using SectionMutex = std::recursive_mutex;
// The recursive mutex is built in place inside the caller's CRITICAL_SECTION storage; these checks
// stop it overrunning or misaligning that storage. Recursive, so the owning thread can enter the
// same section again.
static_assert(sizeof(SectionMutex) <= sizeof(CRITICAL_SECTION::opaque));
static_assert(alignof(SectionMutex) <= alignof(CRITICAL_SECTION));

SectionMutex& SectionOf(CRITICAL_SECTION* section) {
    // std::launder reaches the object that placement new created in the opaque bytes.
    return *std::launder(reinterpret_cast<SectionMutex*>(section->opaque));
}

}  // namespace
}  // namespace morvel::platform

using namespace morvel::platform;

// Names are accepted and ignored: events are never shared between processes.
HANDLE CreateEventA(SECURITY_ATTRIBUTES* /*security*/, BOOL manualReset, BOOL initialState, LPCSTR /*name*/) {
    // Cleared so a caller reading the last error after creation never sees a stale code.
    SetLastError(ERROR_SUCCESS);
    return RegisterHandle(std::make_shared<EventObject>(manualReset != 0, initialState != 0));
}

BOOL SetEvent(HANDLE event) {
    std::shared_ptr<EventObject> object = LookupEvent(event);
    if (!object) return FALSE;
    object->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    std::shared_ptr<EventObject> object = LookupEvent(event);
    if (!object) return FALSE;
    object->Reset();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    // Events and threads both answer through the WaitableObject base; any other kind of handle
    // fails.
    std::shared_ptr<WaitableObject> waitable = LookupHandleAs<WaitableObject>(object);
    if (!waitable) {
        FailWith(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return waitable->Wait(milliseconds);
}

// Must run before any Enter; Delete must come last, once no thread holds the section.
void InitializeCriticalSection(CRITICAL_SECTION* section) { new (section->opaque) SectionMutex; }

void DeleteCriticalSection(CRITICAL_SECTION* section) { SectionOf(section).~SectionMutex(); }

void EnterCriticalSection(CRITICAL_SECTION* section) { SectionOf(section).lock(); }

void LeaveCriticalSection(CRITICAL_SECTION* section) { SectionOf(section).unlock(); }
