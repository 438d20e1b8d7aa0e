// One-pixel line of one colour: clipped once in floating point, then
// stepped with integers only.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "softrender/draw/colour_draw.h"
#include "softrender/draw/memimg_draw.h"

namespace {

// Truncation toward zero; values an int cannot hold give INT_MIN, which the
// clamps below then move to the draw area's edge.
int Trunc(double v) {
    if (!(v > static_cast<double>(INT_MIN) && v < static_cast<double>(INT_MAX))) return INT_MIN;
    return static_cast<int>(v);
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

void DrawMemImgLine(const MemImgDrawContext& context, MEMIMG* dest, int x1, int y1, int x2, int y2,
                    uint32_t colour) {
    if (!IsMemImgValid(dest) || dest->Base->UsePalette) return;
    const RECT area = ColourDraw::DrawBounds(context, dest);
    const int L = area.left, T = area.top, R = area.right, B = area.bottom;
    if (R <= L || B <= T) return;
    if (std::min(y1, y2) > B - 1 || std::min(x1, x2) > R - 1 || std::max(y1, y2) < T || std::max(x1, x2) < L)
        return;

    const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
    const double kx = y1 == y2 ? 0.0 : dx / dy, ky = x1 == x2 ? 0.0 : dy / dx;
    const double bx = x1 - kx * y1, by = y1 - ky * x1;
    // The first point is clipped onto the area, the second to one pixel
    // outside it, because the second point is not drawn.
    if (x1 < L) {
        x1 = L;
        y1 = Trunc(by + ky * L);
    } else if (x1 >= R) {
        x1 = R - 1;
        y1 = Trunc(by + ky * (R - 1));
    }
    if (x2 < L) {
        x2 = L - 1;
        y2 = Trunc(by + ky * (L - 1));
    } else if (x2 >= R) {
        x2 = R;
        y2 = Trunc(by + ky * R);
    }
    if (y1 < T) {
        y1 = T;
        x1 = Trunc(bx + kx * T);
    } else if (y1 >= B) {
        y1 = B - 1;
        x1 = Trunc(bx + kx * (B - 1));
    }
    if (y2 < T) {
        y2 = T - 1;
        x2 = Trunc(bx + kx * (T - 1));
    } else if (y2 >= B) {
        y2 = B;
        x2 = Trunc(bx + kx * B);
    }
    x1 = Clamp(x1, L, R - 1);
    y1 = Clamp(y1, T, B - 1);
    x2 = x2 < L ? L - 1 : x2 >= R ? R : x2;
    y2 = y2 < T ? T - 1 : y2 >= B ? B : y2;
    if (x1 == x2 && y1 == y2) return;

    const int sx = x2 < x1 ? -1 : 1, sy = y2 < y1 ? -1 : 1;
    const int nx = std::abs(x2 - x1), ny = std::abs(y2 - y1);
    const ptrdiff_t stepX = sx * MemImgBytesPerPixel(dest->Base),
                    stepY = sy * static_cast<ptrdiff_t>(dest->Base->Pitch);
    uint8_t* start =
        dest->Pixels + y1 * static_cast<ptrdiff_t>(dest->Base->Pitch) + x1 * MemImgBytesPerPixel(dest->Base);
    ColourDraw::WithPlot(context, dest, colour, [&](auto plot) {
        uint8_t* p = start;
        const bool xMajor = nx >= ny;
        const int major = xMajor ? nx : ny, minor = xMajor ? ny : nx;
        const ptrdiff_t majorStep = xMajor ? stepX : stepY, minorStep = xMajor ? stepY : stepX;
        int e = 0;
        for (int i = 0; i < major; ++i) {
            plot(p);
            e += minor;
            p += majorStep;
            if (e >= major) {
                p += minorStep;
                e -= major;
            }
        }
    });
}
