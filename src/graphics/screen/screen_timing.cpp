/*
 * Measures, in hardware mode, which of two copy paths moves a half-screen rectangle faster and how
 * long one display frame lasts, and stores the results in the shared Screen record.
 * MeasureBlitTiming times two DirectDraw BltFast copies against two GDI BitBlt copies from the
 * displayed primary into the first work surface. MeasureFrameTiming polls the vertical-blank flag
 * and the scan line through the local helpers and gathers frame-length samples in passes. It takes
 * the first repeated millisecond sample as the frame time, and derives the refresh rate and the
 * least pacing interval from the samples. Every poll has a time limit, so a raster that never
 * moves ends the measurement instead of hanging it.
 */
#include "graphics/screen/screen_timing.h"

#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "platform/window/gdi_basic.h"
#include "system/services/clock.h"
#include "system/services/log.h"

namespace {

// Passes of sampling; each pass but the last is followed by a check for a repeated sample.
constexpr int kPasses = 5;
// Size of the sample array; a pass takes this many samples while the refresh rate is unknown, and
// only 4 once it is known.
constexpr int kMaxSamples = 20;

bool InBlank() {
    BOOL blank = FALSE;
    Screen.DirectDraw->GetVerticalBlankStatus(&blank);
    return blank != FALSE;
}

DWORD ScanLine() {
    DWORD line = 0;
    Screen.DirectDraw->GetScanLine(&line);
    return line;
}

// Polls until the condition holds; false when it did not within
// RASTER_POLL_LIMIT_MS.
template <class Done>
bool PollUntil(Done done) {
    // The clock is read on every iteration and the loop spins without sleeping.
    const int start = GetNowMilliseconds();
    while (!done()) {
        if (GetNowMilliseconds() - start > RASTER_POLL_LIMIT_MS) return false;
    }
    return true;
}

// Until the scan line falls below where it was, or a blank begins.
bool WaitForNextBlank() {
    // A scan line lower than the starting one means the raster has wrapped to the next frame, so
    // either that or the blank flag ends the wait.
    const DWORD start = ScanLine();
    return PollUntil([&] { return InBlank() || ScanLine() < start; });
}

bool WaitForBlankEnd() {
    return PollUntil([] { return !InBlank(); });
}

}  // namespace

// Example: 5 frames totalling 83,350 us give a mean of 16,670 us; t = 10,000,000 / 16,670 = 599,
// so the rate is 59, plus 1 because the tenths digit 9 is above 5, giving 60. A zero count, or a
// mean under one microsecond, gives -1.
int RefreshRateFromFrameTimes(std::uint64_t totalMicroseconds, std::uint64_t count) {
    if (count == 0) return -1;
    const std::uint64_t mean = totalMicroseconds / count;
    if (mean == 0) return -1;
    const std::uint64_t t = 10'000'000u / mean;
    return static_cast<int>(t / 10 + (t % 10 > 5 ? 1 : 0));
}

// Two frames of the same whole-millisecond length are taken as the steady period; the pairwise
// scan is quadratic but covers at most 20 samples.
int FirstRepeatedSample(const int* samples, int count) {
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (samples[i] == samples[j]) return samples[i];
    return -1;
}

// Example: a 16 ms frame gives (32 - 4) / 3 = 9 ms, since integer division truncates.
int MinVBlankIntervalFor(int frameTimeMs) { return frameTimeMs == -1 ? -1 : (2 * frameTimeMs - 4) / 3; }

void MeasureBlitTiming() {
    // Reads from whichever surface is the displayed primary in this mode; without it or the work
    // surface, BitBltPreferred keeps its earlier value.
    IDirectDrawSurface7* source = Screen.UseTempPrimary ? Screen.TempPrimarySurface : Screen.PrimarySurface;
    IDirectDrawSurface7* work = Screen.WorkSurface1;
    if (!source || !work) return;
    // A quarter of the screen's area, copied twice by each method.
    RECT half = {0, 0, Screen.ScreenWidth / 2, Screen.ScreenHeight / 2};
    std::uint64_t start = GetMicroClock(0);
    for (int i = 0; i < 2; ++i) work->BltFast(0, 0, source, &half, 0);
    const std::uint64_t bltFast = GetMicroClock(0) - start;
    start = GetMicroClock(0);
    HDC workDc = nullptr, sourceDc = nullptr;
    work->GetDC(&workDc);
    source->GetDC(&sourceDc);
    for (int i = 0; i < 2; ++i) BitBlt(workDc, 0, 0, half.right, half.bottom, sourceDc, 0, 0, SRCCOPY);
    if (sourceDc) source->ReleaseDC(sourceDc);
    if (workDc) work->ReleaseDC(workDc);
    const std::uint64_t bitBlt = GetMicroClock(0) - start;
    // On a tie GDI's BitBlt is chosen.
    Screen.BitBltPreferred = bitBlt <= bltFast ? 1 : 0;
    WriteLogFormat("サーフェス間転送には %s を使用します", Screen.BitBltPreferred ? "BitBlt" : "BltFast");
    WriteLogFormat("BitBlt:%.0lfμs   BltFast:%.0lfμs", static_cast<double>(bitBlt),
                   static_cast<double>(bltFast));
}

void MeasureFrameTiming() {
    if (!Screen.DirectDraw) {
        Screen.MinVBlankIntervalMs = -1;
        return;
    }
    // With the refresh rate already read, only the frame time is sought, so fewer samples per pass
    // suffice.
    const int perPass = Screen.RefreshHz != -1 ? 4 : kMaxSamples;
    WriteLogFormat("スキャンラインの数:%d\n", GetSystemMetrics(SM_CYSCREEN));
    // A display whose raster does not move gives no frame time at all.
    bool moving = true;
    // Three full blank-to-blank cycles settle on the raster first; any poll that times out clears
    // moving and skips all sampling.
    for (int i = 0; i < 3 && moving; ++i) moving = WaitForNextBlank() && WaitForBlankEnd();
    // Sampling then starts at the beginning of a blank.
    moving = moving && WaitForNextBlank();

    int samples[kMaxSamples] = {};
    std::uint64_t totalMicroseconds = 0, count = 0;
    for (int pass = 0; pass < kPasses && moving; ++pass) {
        for (int i = 0; i < perPass && moving; ++i) {
            const int startMs = GetNowMilliseconds();
            const std::uint64_t startUs = GetMicroClock(0);
            moving = WaitForBlankEnd() && WaitForNextBlank();
            // Each sample runs from a blank's end to the next blank's start, about one frame.
            // samples[i] is overwritten in every pass, so each evaluation sees only the current
            // pass.
            samples[i] = GetNowMilliseconds() - startMs;
            totalMicroseconds += GetMicroClock(0) - startUs;
            ++count;
        }
        if (!moving || pass == kPasses - 1) break;
        const int period = FirstRepeatedSample(samples, perPass);
        if (period != -1) Screen.FrameTimeMs = period;
        // The rate uses the microsecond totals of every pass so far, and is computed only when it
        // was not read before.
        if (Screen.RefreshHz == -1) Screen.RefreshHz = RefreshRateFromFrameTimes(totalMicroseconds, count);
        // A repeated sample ends the sampling; without one, another pass is taken.
        if (Screen.FrameTimeMs != -1) break;
    }
    if (Screen.FrameTimeMs == -1) WriteLog("１フレームの時間を正常に取得できませんでした\n");
    if (Screen.FrameTimeMs != -1) WriteLogFormat("１フレーム当たりの時間は %d msecです", Screen.FrameTimeMs);
    for (int i = 0; i < perPass; ++i) WriteLogFormat("\tTri%02d:%d msec", i, samples[i]);
    // Derived from FrameTimeMs as it now stands; -1 gives -1.
    Screen.MinVBlankIntervalMs = MinVBlankIntervalFor(Screen.FrameTimeMs);
}
