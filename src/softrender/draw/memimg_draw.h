// Blended drawing onto MEMIMGs in a caller's drawing context (draw area,
// blend mode and parameter, brightness, blend graph). Draws return nothing
// and refuse silently: a draw that cannot be made leaves the destination
// untouched.
#pragma once
#include <cstdint>

#include "softrender/draw/draw_context.h"
#include "softrender/draw/memimg.h"

// Draws the whole source view with its top-left pixel at (x, y) of dest.
// transFlag non-zero skips transparent source pixels (exactly 1 also lets an
// unclipped draw walk the source's run code). The context's blend graph must
// be at least as large as the source, or nothing is drawn.
void BlitMemImgAt(const MemImgDrawContext& context, MEMIMG* dest, const MEMIMG* source, int x, int y,
                  int transFlag);

// Draws the whole source view into the rectangle (x1, y1)-(x2, y2) of dest
// (right and bottom exclusive), nearest-pixel scaled; reversed corners mirror.
void DrawMemImgStretch(const MemImgDrawContext& context, MEMIMG* dest, const MEMIMG* source, const RECT* rect,
                       int transFlag);

// Fills a rectangle (null: the whole view) with a pixel value of dest's format.
void DrawMemImgFillRect(const MemImgDrawContext& context, MEMIMG* dest, const RECT* rect, uint32_t colour);
void DrawMemImgFillBox(const MemImgDrawContext& context, MEMIMG* dest, int left, int top, int right,
                       int bottom, uint32_t colour);
// A one-pixel line from (x1, y1) that stops one pixel short of (x2, y2).
void DrawMemImgLine(const MemImgDrawContext& context, MEMIMG* dest, int x1, int y1, int x2, int y2,
                    uint32_t colour);
// A circle outline (fill 0) or disc (fill non-zero).
void DrawMemImgCircle(const MemImgDrawContext& context, MEMIMG* dest, int cx, int cy, int radius,
                      uint32_t colour, int fill);
