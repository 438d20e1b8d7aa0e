/*
 * Draws one triangle with an explicit blend graph. The plan, gradients and clamped span rows are
 * built in turn, and any failure ends the draw. The chosen leaf then walks the spans.
 */
#include "softrender/affine_draw.h"
#include "softrender/affine_prepare.h"

void DrawMemImgTriangle(MEMIMG* dest, const MEMIMG* src, const MemImgTriangle* triangle, int transFlag,
                        const MEMIMG* blendGraph, uint32_t colour) {
    if (triangle == nullptr) return;
    AffinePlan plan;
    if (!PrepareAffinePlan(dest, src, blendGraph, transFlag, colour, &plan)) return;
    AffineGradients grad{};
    if (!SetupAffineGradients(*triangle, &grad)) return;
    AffineTriangleRows rows;
    if (!SetupAffineTriangleRows(*triangle, plan.area, &rows)) return;
    RunAffinePlan(plan, AffineTriangleWalk{&rows, &plan.area, &grad});
}
