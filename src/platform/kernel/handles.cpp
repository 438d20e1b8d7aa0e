// The handle table and the last-error code.
#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "platform/kernel/kernel_objects.h"

namespace morvel::platform {
namespace {

// Maps each live handle to the reference that keeps its object alive; every read and write of the
// map happens under the mutex.
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<HANDLE, std::shared_ptr<KernelObject>> objects;
};

HandleTable& Table() {
    // Never destroyed: detached threads may still close handles during exit.
    static auto* table = new HandleTable;
    return *table;
}

// Kept per thread, so a failure on one thread never overwrites the code another thread is about to
// read.
thread_local DWORD lastError = ERROR_SUCCESS;

}  // namespace

// The handle value is the object's own address, so two live objects never get the same handle.
HANDLE RegisterHandle(std::shared_ptr<KernelObject> object) {
    HANDLE handle = object.get();
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    table.objects.emplace(handle, std::move(object));
    return handle;
}

// Copies the shared reference while the lock is held, so the object outlives the lock for the
// caller; null for an unknown handle.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto found = table.objects.find(handle);
    return found == table.objects.end() ? nullptr : found->second;
}

// The reference is moved out before erasing, so the object is destroyed when the caller drops the
// result, outside the lock, unless another user still holds it.
std::shared_ptr<KernelObject> UnregisterHandle(HANDLE handle) {
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto found = table.objects.find(handle);
    if (found == table.objects.end()) return nullptr;
    std::shared_ptr<KernelObject> object = std::move(found->second);
    table.objects.erase(found);
    return object;
}

// Any errno not listed, such as EINVAL or EIO, falls to ERROR_INVALID_PARAMETER.
DWORD ErrorFromErrno(int error) {
    switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOSPC: return ERROR_DISK_FULL;
    default: return ERROR_INVALID_PARAMETER;
    }
}

BOOL FailWithErrno() { return FailWith(ErrorFromErrno(errno)); }

BOOL FailWith(DWORD error) {
    lastError = error;
    return FALSE;
}

}  // namespace morvel::platform

DWORD GetLastError() { return morvel::platform::lastError; }
void SetLastError(DWORD code) { morvel::platform::lastError = code; }

BOOL CloseHandle(HANDLE object) {
    using namespace morvel::platform;
    // Looked up before removal so a handle that refuses CloseHandle fails with
    // ERROR_INVALID_HANDLE and stays in the table.
    std::shared_ptr<KernelObject> found = LookupHandle(object);
    if (!found || !found->ClosedByCloseHandle()) return FailWith(ERROR_INVALID_HANDLE);
    UnregisterHandle(object);
    return TRUE;
}
