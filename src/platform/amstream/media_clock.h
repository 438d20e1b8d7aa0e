// The clock that paces the multimedia streams, and the timer that signals a
// stream sample's update event when its frame falls due.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/kernel/win32.h"

namespace morvel::platform {

// Microseconds on the monotonic clock, or on the test's manual clock.
std::int64_t MediaClockNow();

// One pending signal at a time, on a thread of its own.
class MediaTimer {
public:
    MediaTimer();
    ~MediaTimer();
    MediaTimer(const MediaTimer&) = delete;
    MediaTimer& operator=(const MediaTimer&) = delete;

    // Signals the event once the media clock reaches `due`; replaces any
    // signal still pending.
    void Schedule(HANDLE event, std::int64_t due);
    void Cancel();
    // True while a signal waits for its time.
    bool Pending();
    // With the shared lock held: signals now when the time has come.
    void SignalIfDueLocked();

private:
    void Run();

    // Guarded by the one lock all timers share with the manual clock.
    HANDLE event_ = nullptr;
    std::int64_t due_ = 0;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace morvel::platform

// Test hooks: a manual media clock that stands still until advanced (and
// wakes the timers when it is), and back to the monotonic clock.
void PlatformSetManualMediaClockForTest(bool manual);
void PlatformAdvanceMediaClockForTest(std::int64_t microseconds);
