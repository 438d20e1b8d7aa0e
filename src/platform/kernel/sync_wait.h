// Waiting on a condition variable with Windows' time-out rules: 0 only
// tests, INFINITE waits for ever, anything else is a time-out in
// milliseconds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/kernel/win32.h"

namespace morvel::platform {

template <class Ready>
bool WaitWithTimeout(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                     DWORD milliseconds, Ready ready) {
    if (milliseconds == INFINITE) {
        condition.wait(lock, ready);
        return true;
    }
    // A test alone: a timed wait that has already run out would still enter
    // the kernel, and on a busy machine give up the processor.
    if (milliseconds == 0) return ready();
    return condition.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

}  // namespace morvel::platform
