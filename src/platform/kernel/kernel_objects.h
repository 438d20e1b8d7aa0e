// Kernel objects behind HANDLE values. A handle is the address of an object
// owned by the layer's handle table; looking it up hands out a shared
// reference, so an object stays alive while a call uses it even if another
// thread closes the handle meanwhile.
#pragma once

#include <memory>

#include "platform/kernel/win32.h"

namespace morvel::platform {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Find handles are closed by FindClose only, as on Windows.
    virtual bool ClosedByCloseHandle() const { return true; }
};

// Objects a thread can wait for: events and threads.
class WaitableObject : public KernelObject {
public:
    // WAIT_OBJECT_0 once signalled (consuming an auto-reset signal), or
    // WAIT_TIMEOUT after `milliseconds` (INFINITE waits for ever).
    virtual DWORD Wait(DWORD milliseconds) = 0;
};

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
// Removes the handle from the table; the object dies with its last user.
std::shared_ptr<KernelObject> UnregisterHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// The last-error code for a failed POSIX call's errno.
DWORD ErrorFromErrno(int error);
// Sets the last error from errno and returns FALSE, for one-line failures.
BOOL FailWithErrno();
BOOL FailWith(DWORD error);

}  // namespace morvel::platform
