// The display mode in force, the driver profile, the simulated 60 Hz raster
// and the record of display calls.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/ddraw/ddraw_internal.h"
#include "platform/window/window_internal.h"

namespace platform_ddraw {

namespace {

// Guards only g_ModeSet and g_Mode; the profile, the raster clock and the call record are read and
// written without it.
std::mutex g_DisplayMutex;
bool g_ModeSet = false;
DisplayMode g_Mode;

PlatformDirectDrawProfile g_Profile = PlatformDefaultDirectDrawProfile();

// Seconds times a million plus nanoseconds divided by 1000, so 2 s and 500,000 ns gives 2,000,500
// µs.
std::uint64_t MonotonicMicroseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

void SleepFor(std::uint64_t microseconds) {
    // Splits the wait into seconds and nanoseconds: 1,500,000 µs becomes 1 s and 500,000,000 ns.
    timespec duration{static_cast<time_t>(microseconds / 1'000'000u),
                      static_cast<long>(microseconds % 1'000'000u) * 1000};
    // nanosleep writes the time still left into duration when it returns early, so each retry
    // sleeps only the remainder.
    while (nanosleep(&duration, &duration) != 0) {}
}

PlatformRasterClock g_Raster = {MonotonicMicroseconds, SleepFor};

bool g_Recording = false;
std::vector<std::string> g_Calls;

// Every window of the process hears of a new display mode.
void AnnounceDisplay(const DisplayMode& mode) {
    // Posts WM_DISPLAYCHANGE while holding the window world's lock, with the bit depth in wParam
    // and width and height as the low and high words of lParam.
    std::lock_guard lock(platform_window::World().mutex);
    for (auto& [id, record] : platform_window::World().windows)
        platform_window::PostLocked(record->threadId, platform_window::ToHandle(id), WM_DISPLAYCHANGE,
                                    static_cast<WPARAM>(mode.bits), MAKELPARAM(mode.width, mode.height));
}

}  // namespace

// A null mode only asks whether a mode is set.
bool DisplayModeInForce(DisplayMode* mode) {
    std::lock_guard lock(g_DisplayMutex);
    if (g_ModeSet && mode) *mode = g_Mode;
    return g_ModeSet;
}

DisplayMode CurrentDisplay() {
    DisplayMode mode;
    if (DisplayModeInForce(&mode)) return mode;
    // With no mode set, the desktop's size and depth stand in, at kRefreshRate.
    platform_window::PlatformDesktop(&mode.width, &mode.height, &mode.bits);
    mode.refreshRate = kRefreshRate;
    return mode;
}

bool IsDisplayModeSet() { return DisplayModeInForce(nullptr); }

void SetDisplay(const DisplayMode& mode) {
    // Read before the lock is taken, because CurrentDisplay takes g_DisplayMutex itself.
    DisplayMode before = CurrentDisplay();
    {
        std::lock_guard lock(g_DisplayMutex);
        g_ModeSet = true;
        g_Mode = mode;
        // A rate of 0 means any rate and is stored as kRefreshRate.
        if (g_Mode.refreshRate == 0) g_Mode.refreshRate = kRefreshRate;
    }
    // Only a change of width, height or depth is announced, and only after the lock is released.
    if (before.width != mode.width || before.height != mode.height || before.bits != mode.bits)
        AnnounceDisplay(mode);
}

void RestoreDesktopDisplay() {
    {
        std::lock_guard lock(g_DisplayMutex);
        // Nothing is announced when no mode was set; otherwise the desktop mode is announced even
        // if it matches the mode just dropped.
        if (!g_ModeSet) return;
        g_ModeSet = false;
    }
    AnnounceDisplay(CurrentDisplay());
}

bool IsModeRefused(int width, int height, int bits, int refreshRate) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return true;
    if (bits != 8 && bits != 16 && bits != 32) return true;
    for (const PlatformDisplayMode* m = g_Profile.refusedModes; m && m->width != 0; ++m) {
        if (m->width != width || m->height != height || m->bits != bits) continue;
        // An entry with rate -1 refuses every rate. An entry for 640x480x16@60 refuses only rate
        // 60, so a request at rate 0 passes.
        if (m->refreshRate == -1 || m->refreshRate == refreshRate) return true;
    }
    return false;
}

const PlatformDirectDrawProfile& Profile() { return g_Profile; }

std::uint64_t RasterMicroseconds() { return g_Raster.Microseconds(); }
void RasterSleep(std::uint64_t microseconds) { g_Raster.SleepMicroseconds(microseconds); }

namespace {

// The frame is measured in millionths; the blank takes the lines after the
// visible ones, about 5 % of the frame.
struct RasterGeometry {
    std::uint64_t visibleLines;
    std::uint64_t totalLines;
};
RasterGeometry Geometry() {
    std::uint64_t height = static_cast<std::uint64_t>(std::max(CurrentDisplay().height, 1));
    // The blank adds height/19 + 1 lines. For 480 visible lines that is 480 + 25 + 1 = 506 in all,
    // so the last 26 lines are the blank.
    return {height, height + height / 19 + 1};
}
// Gives the position within the current frame in millionths of a frame, since kRefreshRate frames
// pass each second.
std::uint64_t FramePhase(std::uint64_t now) { return now * kRefreshRate % 1'000'000u; }

}  // namespace

RasterPosition ReadRaster() {
    if (g_Profile.rasterStuck) return {false, 0};
    RasterGeometry g = Geometry();
    std::uint64_t line = FramePhase(RasterMicroseconds()) * g.totalLines / 1'000'000u;
    return {line >= g.visibleLines, static_cast<DWORD>(line)};
}

std::uint64_t MicrosecondsUntilBlank(bool untilEnd) {
    // A raster that never blanks is waited for one frame, never forever.
    if (g_Profile.rasterStuck) return 1'000'000u / kRefreshRate;
    RasterGeometry g = Geometry();
    std::uint64_t phase = FramePhase(RasterMicroseconds());
    // Rounded up: 480 * 1,000,000 / 506 = 948,616.6, so the blank starts at phase 948,617.
    std::uint64_t blankStart = (g.visibleLines * 1'000'000u + g.totalLines - 1) / g.totalLines;
    std::uint64_t target = untilEnd ? 1'000'000u : blankStart;
    // Already in the blank counts as no wait. Waiting for the end targets the frame's end, even
    // from a visible line.
    if (!untilEnd && phase >= blankStart) return 0;
    // One millionth of a frame lasts 1/kRefreshRate µs, so the gap in millionths is divided by
    // kRefreshRate and rounded up.
    return (target - phase + kRefreshRate - 1) / kRefreshRate;
}

void RecordCall(const std::string& text) {
    // Nothing is kept until the first PlatformClearDirectDrawCalls turns recording on.
    if (g_Recording) g_Calls.push_back(text);
}

}  // namespace platform_ddraw

using namespace platform_ddraw;

PlatformDirectDrawProfile PlatformDefaultDirectDrawProfile() {
    // Zero-filled: no refused modes and every failure flag false.
    PlatformDirectDrawProfile profile{};
    profile.exclusiveLevelResult = DD_OK;
    profile.normalLevelResult = DD_OK;
    profile.overlaysInVideoMemory = true;
    // Overlays are composited by the renderer, which shrinks and stretches
    // them freely: from 0.001x to 20x. (A driver whose overlays cannot
    // shrink below 1x would make the engine leave overlays alone.)
    profile.minOverlayStretch = 1;
    profile.maxOverlayStretch = 20000;
    return profile;
}

void PlatformSetDirectDrawProfile(const PlatformDirectDrawProfile* profile) {
    g_Profile = profile ? *profile : PlatformDefaultDirectDrawProfile();
}

void PlatformSetRasterClock(const PlatformRasterClock* clock) {
    g_Raster = clock ? *clock : PlatformRasterClock{MonotonicMicroseconds, SleepFor};
}

int PlatformDirectDrawCallCount() { return static_cast<int>(g_Calls.size()); }
const char* PlatformDirectDrawCall(int index) {
    // An index out of range yields an empty string, not null.
    if (index < 0 || index >= static_cast<int>(g_Calls.size())) return "";
    return g_Calls[static_cast<std::size_t>(index)].c_str();
}
void PlatformClearDirectDrawCalls() {
    g_Recording = true;
    g_Calls.clear();
}

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD) {
    if (!mode) {
        RecordCall("ChangeDisplaySettings desktop");
        RestoreDesktopDisplay();
        return DISP_CHANGE_SUCCESSFUL;
    }
    if (mode->dmSize != sizeof(DEVMODEA)) return DISP_CHANGE_FAILED;
    // Fields not flagged keep the current value. The rate starts at 0, so SetDisplay picks
    // kRefreshRate unless a frequency is given. With only DM_BITSPERPEL set to 16 on a 1024x768x32
    // display, the text is "ChangeDisplaySettings 1024x768x16@0".
    DisplayMode next = CurrentDisplay();
    next.refreshRate = 0;
    if (mode->dmFields & DM_PELSWIDTH) next.width = static_cast<int>(mode->dmPelsWidth);
    if (mode->dmFields & DM_PELSHEIGHT) next.height = static_cast<int>(mode->dmPelsHeight);
    if (mode->dmFields & DM_BITSPERPEL) next.bits = static_cast<int>(mode->dmBitsPerPel);
    if (mode->dmFields & DM_DISPLAYFREQUENCY) next.refreshRate = static_cast<int>(mode->dmDisplayFrequency);
    char text[80];
    std::snprintf(text, sizeof text, "ChangeDisplaySettings %dx%dx%d@%d", next.width, next.height, next.bits,
                  next.refreshRate);
    // Recorded before the refusal check, so refused requests appear in the record too.
    RecordCall(text);
    if (IsModeRefused(next.width, next.height, next.bits, next.refreshRate)) return DISP_CHANGE_BADMODE;
    SetDisplay(next);
    return DISP_CHANGE_SUCCESSFUL;
}
