#include "platform/media_clock.h"

#include <atomic>
#include <chrono>

namespace morvel::platform {
namespace {

std::atomic<bool> g_manual{false};
std::atomic<std::int64_t> g_manualNow{0};
// Every timer waits on this one condition; advancing the manual clock wakes
// them all to look at the time again.
std::mutex g_wakeMutex;
std::condition_variable g_wake;

std::int64_t MonotonicMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::int64_t MediaClockNow() { return g_manual ? g_manualNow.load() : MonotonicMicroseconds(); }

MediaTimer::MediaTimer() : thread_([this] { Run(); }) {}

MediaTimer::~MediaTimer() {
    {
        std::lock_guard lock(g_wakeMutex);
        ending_ = true;
    }
    g_wake.notify_all();
    thread_.join();
}

void MediaTimer::Schedule(HANDLE event, std::int64_t due) {
    {
        std::lock_guard lock(g_wakeMutex);
        event_ = event;
        due_ = due;
    }
    g_wake.notify_all();
}

void MediaTimer::Cancel() {
    std::lock_guard lock(g_wakeMutex);
    event_ = nullptr;
}

void MediaTimer::Run() {
    std::unique_lock lock(g_wakeMutex);
    while (!ending_) {
        if (event_ && MediaClockNow() >= due_) {
            HANDLE event = event_;
            event_ = nullptr;
            SetEvent(event);
            continue;
        }
        if (event_ && !g_manual) {
            const std::int64_t wait = due_ - MediaClockNow();
            g_wake.wait_for(lock, std::chrono::microseconds(wait > 0 ? wait : 0));
        } else {
            g_wake.wait(lock);
        }
    }
}

}  // namespace morvel::platform

using namespace morvel::platform;

void PlatformSetManualMediaClockForTest(bool manual) {
    {
        std::lock_guard lock(g_wakeMutex);
        g_manualNow = MonotonicMicroseconds();
        g_manual = manual;
    }
    g_wake.notify_all();
}

void PlatformAdvanceMediaClockForTest(std::int64_t microseconds) {
    {
        std::lock_guard lock(g_wakeMutex);
        g_manualNow += microseconds;
    }
    g_wake.notify_all();
}
