// Rectangles computed from draw positions: edges are worked out in 64 bits
// and clamped to the int range, so geometry near the int limits can neither
// overflow nor wrap into a rectangle somewhere else.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/kernel/win32.h"

inline LONG ClampToInt(int64_t v) { return static_cast<LONG>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

inline RECT RectFrom64(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    return RECT{ClampToInt(left), ClampToInt(top), ClampToInt(right), ClampToInt(bottom)};
}

// The rectangle with its corners ordered.
inline RECT OrderedRect(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    return RectFrom64(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

// Cuts the source rectangle to a source of w x h and its destination at
// (x, y) to bounds, moving both together. False when nothing is left.
inline bool ClipImageTransfer(RECT& source, int& x, int& y, int sourceWidth, int sourceHeight,
                              const RECT& bounds) {
    long long left = source.left, top = source.top, right = source.right, bottom = source.bottom;
    long long dx = x, dy = y;
    if (left < 0) dx -= left, left = 0;
    if (top < 0) dy -= top, top = 0;
    right = std::min<long long>(right, sourceWidth);
    bottom = std::min<long long>(bottom, sourceHeight);
    if (dx < bounds.left) left += bounds.left - dx, dx = bounds.left;
    if (dy < bounds.top) top += bounds.top - dy, dy = bounds.top;
    right = std::min(right, left + (bounds.right - dx));
    bottom = std::min(bottom, top + (bounds.bottom - dy));
    if (right <= left || bottom <= top) return false;
    source = RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                  static_cast<LONG>(bottom)};
    x = static_cast<int>(dx);
    y = static_cast<int>(dy);
    return true;
}
