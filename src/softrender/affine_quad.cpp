/*
 * Draws a source mapped onto a quad given as four x, y corner pairs. Quads whose padded bounding
 * box misses the draw area are rejected first. The rest become two triangles that share the
 * diagonal from the second corner to the third.
 */
#include <algorithm>
#include <cstdint>

#include "softrender/affine_draw.h"
#include "system/services/math.h"

void DrawMemImgQuad(const MemImgDrawContext& context, MEMIMG* dest, const MEMIMG* src, const int corners[8],
                    int transFlag) {
    if (src == nullptr || corners == nullptr) return;
    // Quick rejection: a box around the corners that misses the draw area.
    int64_t minX = corners[0], maxX = corners[0], minY = corners[1], maxY = corners[1];
    for (int i = 1; i < 4; ++i) {
        minX = std::min<int64_t>(minX, corners[2 * i]);
        maxX = std::max<int64_t>(maxX, corners[2 * i]);
        minY = std::min<int64_t>(minY, corners[2 * i + 1]);
        maxY = std::max<int64_t>(maxY, corners[2 * i + 1]);
    }
    auto clampInt = [](int64_t v) { return LONG(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    RECT box = {clampInt(minX - 2), clampInt(minY - 2), clampInt(maxX + 4), clampInt(maxY + 4)};
    const RECT area = context.DrawArea;
    ClipRectToRect(&box, &area);
    if (box.left == box.right || box.top == box.bottom) return;

    const int w = src->Width, h = src->Height;
    MemImgTriangle first{}, second{};
    // Corners 0, 1, 2 and 3 take texture positions (0, 0), (w, 0), (0, h) and (w, h), so the first
    // triangle holds the top-left half and the second the bottom-right half.
    first.Corners[0] = {corners[0], corners[1], 0, 0};
    first.Corners[1] = {corners[2], corners[3], w, 0};
    first.Corners[2] = {corners[4], corners[5], 0, h};
    second.Corners[0] = {corners[2], corners[3], w, 0};
    second.Corners[1] = {corners[4], corners[5], 0, h};
    second.Corners[2] = {corners[6], corners[7], w, h};
    DrawMemImgTriangle(context, dest, src, &first, transFlag, 0);
    DrawMemImgTriangle(context, dest, src, &second, transFlag, 0);
}
