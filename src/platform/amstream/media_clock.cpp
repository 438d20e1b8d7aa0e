/*
 * Keeps a microsecond media clock, either monotonic or a manual test clock, and timers that each
 * set one event when that clock reaches a due time. Each MediaTimer registers itself in a shared
 * list and runs a thread sleeping on one shared condition; every change happens under the one
 * mutex, then wakes all threads to recheck. Advancing the manual clock signals due timers
 * directly.
 */
#include "platform/amstream/media_clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

namespace morvel::platform {
namespace {

std::atomic<bool> g_Manual{false};
std::atomic<std::int64_t> g_ManualNow{0};
// Every timer waits on this one condition; advancing the manual clock wakes
// them all to look at the time again.
std::mutex g_WakeMutex;
std::condition_variable g_Wake;
// Every timer, so that advancing the manual clock signals the due ones
// before it returns.
std::vector<MediaTimer*> g_Timers;

std::int64_t MonotonicMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::int64_t MediaClockNow() { return g_Manual ? g_ManualNow.load() : MonotonicMicroseconds(); }

MediaTimer::MediaTimer() {
    {
        std::lock_guard lock(g_WakeMutex);
        g_Timers.push_back(this);
    }
    // Registration comes first; Run reads fields only under the shared lock.
    thread_ = std::thread([this] { Run(); });
}

MediaTimer::~MediaTimer() {
    {
        std::lock_guard lock(g_WakeMutex);
        ending_ = true;
        // Removing under the lock keeps the advance hook from reaching a timer being destroyed.
        g_Timers.erase(std::find(g_Timers.begin(), g_Timers.end(), this));
    }
    g_Wake.notify_all();
    thread_.join();
}

void MediaTimer::Schedule(HANDLE event, std::int64_t due) {
    {
        std::lock_guard lock(g_WakeMutex);
        event_ = event;
        due_ = due;
    }
    g_Wake.notify_all();
}

void MediaTimer::Cancel() {
    std::lock_guard lock(g_WakeMutex);
    event_ = nullptr;
}

bool MediaTimer::Pending() {
    std::lock_guard lock(g_WakeMutex);
    return event_ != nullptr;
}

void MediaTimer::SignalIfDueLocked() {
    if (!event_ || MediaClockNow() < due_) return;
    HANDLE event = event_;
    // Cleared before SetEvent, so each Schedule fires once: two advances past due signal only on
    // the first.
    event_ = nullptr;
    SetEvent(event);
}

void MediaTimer::Run() {
    std::unique_lock lock(g_WakeMutex);
    while (!ending_) {
        if (event_ && MediaClockNow() >= due_) {
            SignalIfDueLocked();
            continue;
        }
        // The manual clock moves only through the advance hook, which notifies, so these threads
        // wait without a timeout.
        if (event_ && !g_Manual) {
            const std::int64_t wait = due_ - MediaClockNow();
            g_Wake.wait_for(lock, std::chrono::microseconds(wait > 0 ? wait : 0));
        } else {
            g_Wake.wait(lock);
        }
    }
}

}  // namespace morvel::platform

using namespace morvel::platform;

void PlatformSetManualMediaClockForTest(bool manual) {
    {
        std::lock_guard lock(g_WakeMutex);
        // Starting from the current monotonic time keeps MediaClockNow from jumping at the switch.
        g_ManualNow = MonotonicMicroseconds();
        g_Manual = manual;
    }
    g_Wake.notify_all();
}

void PlatformAdvanceMediaClockForTest(std::int64_t microseconds) {
    {
        std::lock_guard lock(g_WakeMutex);
        g_ManualNow += microseconds;
        // Signalling here means the due events are set before this call returns.
        for (MediaTimer* timer : g_Timers) timer->SignalIfDueLocked();
    }
    g_Wake.notify_all();
}
