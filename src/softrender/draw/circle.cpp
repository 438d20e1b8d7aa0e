// Circle outline and disc of one colour: one octant walked with the integer
// midpoint method and mirrored. The disc flags each row it fills, so every
// row is blended exactly once.
#include <algorithm>

#include "softrender/draw/colour_draw.h"
#include "softrender/draw/memimg_draw.h"
#include "system/services/memory.h"

// Plots the outline, or with a non-zero fill a disc, of the given radius centred at cx, cy,
// clipped to the context's draw bounds.
void DrawMemImgCircle(const MemImgDrawContext& context, MEMIMG* dest, int cx, int cy, int radius,
                      uint32_t colour, int fill) {
    // Palette destinations and negative radii return without drawing.
    if (!IsMemImgValid(dest) || dest->Base->UsePalette || radius < 0) return;
    const RECT area = ColourDraw::DrawBounds(context, dest);
    const int L = area.left, T = area.top, R = area.right, B = area.bottom;
    if (R <= L || B <= T) return;
    // The bounding square is tested in 64 bits, and a circle wholly off the area returns before
    // any allocation.
    if (int64_t{cx} - radius > R - 1 || int64_t{cx} + radius < L || int64_t{cy} - radius > B - 1 ||
        int64_t{cy} + radius < T)
        return;
    const int bytes = MemImgBytesPerPixel(dest->Base);
    const ptrdiff_t pitch = dest->Base->Pitch;
    uint8_t* rowDone = nullptr;
    if (fill) {
        // There is one flag per absolute row below B, so span can index it by row number directly.
        // A failed allocation draws nothing.
        rowDone = static_cast<uint8_t*>(TrackedAllocZero(static_cast<size_t>(B)));
        if (!rowDone) return;
    }
    // Coordinates in 64 bits: a centre near the int limits must not overflow.
    const int64_t ccx = cx, ccy = cy;
    ColourDraw::WithPlot(context, dest, colour, [&](auto plot) {
        auto point = [&](int64_t px, int64_t py) {
            if (px >= L && px < R && py >= T && py < B) plot(dest->Pixels + py * pitch + px * bytes);
        };
        auto span = [&](int64_t row, int64_t a, int64_t b) {
            // A row already flagged is skipped. This keeps rows reached twice, such as cy + x and
            // cy - x at x = 0, from being blended twice.
            if (row < T || row >= B || rowDone[row] || b < L || a > R - 1) return;
            rowDone[row] = 1;
            uint8_t* p = dest->Pixels + row * pitch;
            for (int64_t px = std::max<int64_t>(a, L); px <= std::min<int64_t>(b, R - 1); ++px)
                plot(p + px * bytes);
        };
        // This is the midpoint decision term. Radius 2: d starts at -1 and becomes 5 as x moves to
        // 1. Then d becomes 11, y drops to 1 and x reaches 2, which ends the loop.
        int64_t x = 0, y = radius, d = 3 - 2 * int64_t{radius};
        while (y >= x) {
            if (!fill) {
                // At x = 0 the eight mirrors collapse to four distinct points, so only those four
                // are plotted, each once.
                if (x == 0) {
                    point(ccx - radius, ccy);
                    point(ccx + radius, ccy);
                    point(ccx, ccy + radius);
                    point(ccx, ccy - radius);
                } else {
                    point(ccx - y, ccy + x);
                    point(ccx + y, ccy + x);
                    point(ccx - y, ccy - x);
                    point(ccx + y, ccy - x);
                    point(ccx - x, ccy + y);
                    point(ccx + x, ccy + y);
                    point(ccx - x, ccy - y);
                    point(ccx + x, ccy - y);
                }
            } else {
                span(ccy + x, ccx - y, ccx + y);
                span(ccy - x, ccx - y, ccx + y);
                // This runs only when y is about to drop. At that point x is the last and largest
                // x paired with this y, so rows cy ± y get their widest span.
                if (d >= 0) {
                    span(ccy + y, ccx - x, ccx + x);
                    span(ccy - y, ccx - x, ccx + x);
                }
            }
            if (d >= 0) {
                d += 4 * (x - y) + 10;
                --y;
            } else {
                d += 4 * x + 6;
            }
            ++x;
        }
    });
    TrackedFree(rowDone);
}
