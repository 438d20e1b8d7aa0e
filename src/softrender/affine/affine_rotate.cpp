/*
 * Draws a source rotated and scaled about (x, y). An unmirrored draw walks a rotated box row by
 * row. A mirrored draw is rebuilt as a quad with swapped corners and drawn as two triangles.
 */
#include "softrender/affine/affine_draw.h"
#include "softrender/affine/affine_prepare.h"

void DrawMemImgRotate(const MemImgDrawContext& context, MEMIMG* dest, const MEMIMG* src, int x, int y,
                      float angle, float scale, int transFlag, int turnFlag) {
    if (dest == nullptr || dest->Base == nullptr || src == nullptr || src->Base == nullptr) return;
    const MemImgBase& db = *dest->Base;
    if (src->Base->ImageFormat != db.ImageFormat || db.UsePalette || db.UseAlpha) return;

    AffineRotateCorners corners;
    ComputeAffineRotateCorners(x, y, src->Width, src->Height, angle, scale, &corners);
    if (turnFlag) {
        // Mirrored: the source's left edge goes where the unmirrored draw puts
        // its right edge. Corners become whole pixels by floor.
        const int q[8] = {corners.x[3] >> kAffineFracBits, corners.y[3] >> kAffineFracBits,
                          corners.x[0] >> kAffineFracBits, corners.y[0] >> kAffineFracBits,
                          corners.x[2] >> kAffineFracBits, corners.y[2] >> kAffineFracBits,
                          corners.x[1] >> kAffineFracBits, corners.y[1] >> kAffineFracBits};
        DrawMemImgQuad(context, dest, src, q, transFlag);
        return;
    }

    AffinePlan plan;
    // The plan is made before the box so that the box is limited to the clamped draw area. A false
    // from either step means nothing is drawn.
    if (!PrepareAffinePlan(context, dest, src, transFlag, 0, &plan)) return;
    AffineRotateBox box;
    if (!SetupAffineRotateBox(x, y, src->Width, src->Height, scale, corners, plan.area, &box)) return;
    RunAffinePlan(plan, AffineRotateWalk{&box});
}
