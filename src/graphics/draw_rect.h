// Rectangles computed from draw positions: edges are worked out in 64 bits
// and clamped to the int range, so geometry near the int limits can neither
// overflow nor wrap into a rectangle somewhere else.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/win32.h"

inline LONG ClampToInt(int64_t v) { return static_cast<LONG>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

inline RECT RectFrom64(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    return RECT{ClampToInt(left), ClampToInt(top), ClampToInt(right), ClampToInt(bottom)};
}

// The rectangle with its corners ordered.
inline RECT OrderedRect(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    return RectFrom64(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}
