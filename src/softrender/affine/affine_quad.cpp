/*
 * Draws a source image mapped onto a four-corner quad. A cheap test first rejects quads whose
 * bounding box misses the draw area. Otherwise the quad is split into two triangles, and
 * DrawMemImgTriangle draws each one.
 */
#include <algorithm>
#include <cstdint>

#include "softrender/affine/affine_draw.h"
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
    // The box grows by 2 before and 4 after each side. It is widened in 64 bits and clamped back
    // to int, so corners near the int limits cannot overflow.
    RECT box = {clampInt(minX - 2), clampInt(minY - 2), clampInt(maxX + 4), clampInt(maxY + 4)};
    const RECT area = context.DrawArea;
    ClipRectToRect(&box, &area);
    if (box.left == box.right || box.top == box.bottom) return;

    MemImgTriangle triangles[2];
    SplitQuadIntoTriangles(corners, src->Width, src->Height, triangles);
    DrawMemImgTriangle(context, dest, src, &triangles[0], transFlag, 0);
    DrawMemImgTriangle(context, dest, src, &triangles[1], transFlag, 0);
}
