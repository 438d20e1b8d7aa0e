// Threads: each runs on a detached POSIX thread that owns a reference to its
// thread object, so closing the handle never disturbs a running thread.
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "platform/kernel/kernel_objects.h"
#include "platform/kernel/sync_wait.h"

namespace morvel::platform {
namespace {

// Shared by the running thread and every handle holder; mutex_ guards finished_ and exitCode_, and
// ended_ wakes waiters when Finish runs.
class ThreadObject final : public WaitableObject {
public:
    ThreadObject(LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD id)
        : start_(start), parameter_(parameter), id_(id) {}

    DWORD Wait(DWORD milliseconds) override {
        std::unique_lock lock(mutex_);
        // finished_ is never cleared, so every later wait, with any time-out, returns
        // WAIT_OBJECT_0 at once.
        return WaitWithTimeout(ended_, lock, milliseconds, [&] { return finished_; }) ? WAIT_OBJECT_0
                                                                                      : WAIT_TIMEOUT;
    }

    DWORD ExitCode() {
        std::lock_guard lock(mutex_);
        // STILL_ACTIVE until Finish has stored the real code.
        return finished_ ? exitCode_ : STILL_ACTIVE;
    }

    void Finish(DWORD exitCode) {
        std::lock_guard lock(mutex_);
        exitCode_ = exitCode;
        finished_ = true;
        // Every waiter can proceed once the thread has ended, so all are woken.
        ended_.notify_all();
    }

    LPTHREAD_START_ROUTINE Start() const { return start_; }
    LPVOID Parameter() const { return parameter_; }
    DWORD Id() const { return id_; }

private:
    LPTHREAD_START_ROUTINE start_;
    LPVOID parameter_;
    DWORD id_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool finished_ = false;
    DWORD exitCode_ = STILL_ACTIVE;
};

// ExitThread unwinds the thread's stack back to its first frame with this.
struct ThreadExitRequest {
    DWORD exitCode;
};

// Ids start at 4 and step by 4 (4, 8, 12, ...), so none is 0 and a currentThreadId of 0 means no
// id has been given yet.
std::atomic<DWORD> nextThreadId{4};
thread_local DWORD currentThreadId = 0;
// Tells ExitThread whether a RunThread frame is below to catch its exception.
thread_local bool runsOnLayerThread = false;

DWORD NewThreadId() { return nextThreadId.fetch_add(4, std::memory_order_relaxed); }

// Runs on the new POSIX thread: records the id for GetCurrentThreadId, marks the thread as the
// layer's, calls the start routine and publishes its result through Finish.
void* RunThread(void* argument) {
    // The thread's own reference; released when the thread has finished.
    std::unique_ptr<std::shared_ptr<ThreadObject>> owned(
        static_cast<std::shared_ptr<ThreadObject>*>(argument));
    ThreadObject& thread = **owned;
    currentThreadId = thread.Id();
    runsOnLayerThread = true;
    DWORD exitCode = 0;
    // ExitThread's throw lands in this catch, so an early exit records its code through Finish
    // just as a return does.
    try {
        exitCode = thread.Start()(thread.Parameter());
    } catch (const ThreadExitRequest& request) {
        exitCode = request.exitCode;
    }
    // Finish runs while owned still holds the thread's reference, so the object is alive as
    // waiters are woken.
    thread.Finish(exitCode);
    return nullptr;
}

}  // namespace
}  // namespace morvel::platform

using namespace morvel::platform;

HANDLE CreateThread(SECURITY_ATTRIBUTES* /*security*/, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD /*creationFlags*/, LPDWORD threadId) {
    if (start == nullptr) {
        FailWith(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<ThreadObject>(start, parameter, NewThreadId());
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // A requested stack smaller than the system's default is raised to it.
    std::size_t defaultStack = 0;
    // Fresh attributes hold the system default here, so the request is compared with it; a request
    // of 0 keeps the default.
    pthread_attr_getstacksize(&attributes, &defaultStack);
    if (stackSize > defaultStack) pthread_attr_setstacksize(&attributes, stackSize);
    // The new thread's reference travels through the void* argument: RunThread takes ownership of
    // it on success, and it is deleted here if creation fails.
    auto* reference = new std::shared_ptr<ThreadObject>(thread);
    pthread_t posixThread;
    const int result = pthread_create(&posixThread, &attributes, RunThread, reference);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        delete reference;
        FailWith(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The id is written only once the thread has started.
    if (threadId) *threadId = thread->Id();
    return RegisterHandle(std::move(thread));
}

void ExitThread(DWORD exitCode) {
    // Unwinds to RunThread's catch, so destructors in the thread's frames run on the way out.
    if (runsOnLayerThread) throw ThreadExitRequest{exitCode};
    // A thread the layer did not start (the main thread) just ends.
    pthread_exit(nullptr);
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    std::shared_ptr<ThreadObject> object = LookupHandleAs<ThreadObject>(thread);
    // A null exitCode pointer is reported as ERROR_INVALID_HANDLE too.
    if (!object || exitCode == nullptr) return FailWith(ERROR_INVALID_HANDLE);
    *exitCode = object->ExitCode();
    return TRUE;
}

DWORD GetCurrentThreadId() {
    // A thread the layer did not start gets an id from the same counter on its first call here.
    if (currentThreadId == 0) currentThreadId = NewThreadId();
    return currentThreadId;
}

void Sleep(DWORD milliseconds) {
    // 0 gives up the processor to other ready threads instead of sleeping.
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
