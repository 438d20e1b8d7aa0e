/*
 * Draws one textured or flat-colour triangle. It builds the plan, the texture gradients and the
 * clamped span rows in that order, stopping at the first step that fails, and then runs the
 * selected leaf over the spans.
 */
#include "softrender/affine/affine_draw.h"
#include "softrender/affine/affine_prepare.h"

void DrawMemImgTriangle(const MemImgDrawContext& context, MEMIMG* dest, const MEMIMG* src,
                        const MemImgTriangle* triangle, int transFlag, uint32_t colour) {
    if (triangle == nullptr) return;
    AffinePlan plan;
    if (!PrepareAffinePlan(context, dest, src, transFlag, colour, &plan)) return;
    AffineGradients grad{};
    if (!SetupAffineGradients(*triangle, &grad)) return;
    AffineTriangleRows rows;
    if (!SetupAffineTriangleRows(*triangle, plan.area, &rows)) return;
    RunAffinePlan(plan, AffineTriangleWalk{&rows, &plan.area, &grad});
}
