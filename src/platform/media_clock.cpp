/*
 * Supplies a microsecond media clock, from the steady clock or in tests from a value advanced by
 * hand, and one-shot timers that set an event once it reaches a due time. Each MediaTimer runs a
 * thread in Run; timer state and the timer list are guarded by g_wakeMutex, and each change
 * notifies g_wake so waiting threads look again.
 */
#include "platform/media_clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

namespace morvel::platform {
namespace {

std::atomic<bool> g_manual{false};
std::atomic<std::int64_t> g_manualNow{0};
// Every timer waits on this one condition; advancing the manual clock wakes
// them all to look at the time again.
std::mutex g_wakeMutex;
std::condition_variable g_wake;
// Every timer, so that advancing the manual clock signals the due ones
// before it returns.
std::vector<MediaTimer*> g_timers;

std::int64_t MonotonicMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::int64_t MediaClockNow() { return g_manual ? g_manualNow.load() : MonotonicMicroseconds(); }

MediaTimer::MediaTimer() {
    {
        std::lock_guard lock(g_wakeMutex);
        g_timers.push_back(this);
    }
    // Listed before its thread starts, so an advance of the manual clock reaches it at once.
    thread_ = std::thread([this] { Run(); });
}

MediaTimer::~MediaTimer() {
    {
        std::lock_guard lock(g_wakeMutex);
        ending_ = true;
        // Unlisting under the lock keeps an advance from reaching a timer being destroyed.
        g_timers.erase(std::find(g_timers.begin(), g_timers.end(), this));
    }
    g_wake.notify_all();
    thread_.join();
}

void MediaTimer::Schedule(HANDLE event, std::int64_t due) {
    {
        std::lock_guard lock(g_wakeMutex);
        event_ = event;
        // Replaces any pending event; the notify makes Run work out its wait again.
        due_ = due;
    }
    g_wake.notify_all();
}

void MediaTimer::Cancel() {
    std::lock_guard lock(g_wakeMutex);
    event_ = nullptr;
}

bool MediaTimer::Pending() {
    std::lock_guard lock(g_wakeMutex);
    return event_ != nullptr;
}

// Callers hold g_wakeMutex. The event is cleared before SetEvent, so each Schedule fires at most
// once.
void MediaTimer::SignalIfDueLocked() {
    if (!event_ || MediaClockNow() < due_) return;
    HANDLE event = event_;
    event_ = nullptr;
    SetEvent(event);
}

void MediaTimer::Run() {
    std::unique_lock lock(g_wakeMutex);
    while (!ending_) {
        if (event_ && MediaClockNow() >= due_) {
            SignalIfDueLocked();
            continue;
        }
        if (event_ && !g_manual) {
            const std::int64_t wait = due_ - MediaClockNow();
            // Spurious or early wakeups just loop back and check the clock again.
            g_wake.wait_for(lock, std::chrono::microseconds(wait > 0 ? wait : 0));
        } else {
            // Real time does not move the manual clock, so only a notify can make a timer due
            // here.
            g_wake.wait(lock);
        }
    }
}

}  // namespace morvel::platform

using namespace morvel::platform;

void PlatformSetManualMediaClockForTest(bool manual) {
    {
        std::lock_guard lock(g_wakeMutex);
        // The manual value starts from the real time, so switching modes does not make the clock
        // jump.
        g_manualNow = MonotonicMicroseconds();
        g_manual = manual;
    }
    g_wake.notify_all();
}

void PlatformAdvanceMediaClockForTest(std::int64_t microseconds) {
    {
        std::lock_guard lock(g_wakeMutex);
        g_manualNow += microseconds;
        // Due timers are signalled before the call returns, so a test sees their events already
        // set.
        for (MediaTimer* timer : g_timers) timer->SignalIfDueLocked();
    }
    g_wake.notify_all();
}
