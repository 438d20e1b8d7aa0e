// What each screen-mode change measures in hardware mode: whether GDI or
// DirectDraw copies surfaces faster, and the display's frame period and
// refresh rate, read from the vertical blank and the scan line.
#pragma once

#include <cstdint>

// Sets BitBltPreferred and logs both copy times.
void MeasureBlitTiming();
// Sets FrameTimeMs, RefreshHz (while unknown) and MinVBlankIntervalMs.
void MeasureFrameTiming();

// The refresh rate from a mean frame time: t = 10,000,000 / (total / count),
// rate t / 10 rounded up when the tenths are above 5; -1 for no time.
int RefreshRateFromFrameTimes(std::uint64_t totalMicroseconds, std::uint64_t count);
// The first sample (by position) whose value occurs again later; -1 for none.
int FirstRepeatedSample(const int* samples, int count);
// The least time between two paced waits: (2 x frame - 4) / 3, -1 without a frame.
int MinVBlankIntervalFor(int frameTimeMs);
// How long one poll of the raster may wait before it gives up (a display
// whose blank never comes must not hang the engine).
constexpr int RASTER_POLL_LIMIT_MS = 100;
