// Filled rectangle of one colour in the context's blend mode.
#include <algorithm>

#include "softrender/draw/colour_draw.h"
#include "softrender/draw/memimg_draw.h"

// Palette and alpha destinations are refused. Reversed corners are swapped rather than refused, so
// (10, 0)-(2, 5) fills columns 2 to 9; the result is then cut to the context's draw area and the
// view, right and bottom exclusive.
void DrawMemImgFillRect(const MemImgDrawContext& context, MEMIMG* dest, const RECT* rect, uint32_t colour) {
    if (!IsMemImgValid(dest) || dest->Base->UsePalette || dest->Base->UseAlpha) return;
    RECT r = rect ? *rect : RECT{0, 0, dest->Width, dest->Height};
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    r = DrawLoops::Intersect(r, ColourDraw::DrawBounds(context, dest));
    if (r.right <= r.left || r.bottom <= r.top) return;
    const int bytes = MemImgBytesPerPixel(dest->Base);
    const ptrdiff_t pitch = dest->Base->Pitch;
    // WithPlot draws nothing for a mode or format without loops; otherwise the plot is applied
    // once per pixel, row by row.
    ColourDraw::WithPlot(context, dest, colour, [&](auto plot) {
        for (LONG y = r.top; y < r.bottom; ++y) {
            uint8_t* row = dest->Pixels + y * pitch;
            for (LONG x = r.left; x < r.right; ++x) plot(row + x * bytes);
        }
    });
}

void DrawMemImgFillBox(const MemImgDrawContext& context, MEMIMG* dest, int left, int top, int right,
                       int bottom, uint32_t colour) {
    const RECT r = {left, top, right, bottom};
    DrawMemImgFillRect(context, dest, &r, colour);
}
