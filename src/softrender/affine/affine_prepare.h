// The per-draw preparation the affine drawers share: checks of the images,
// the clamped draw area, the blend mode and the kernel's rows.
#pragma once

#include "softrender/affine/affine_leaf.h"
#include "softrender/draw/draw_context.h"
#include "softrender/draw/memimg.h"
#include "softrender/draw/mode_loops.h"
#include "softrender/kernels/draw_loops.h"

struct AffinePlan {
    AffineDraw draw;
    AffineArea area;  // the draw area, clamped into the destination
    int mode;         // the blend mode the draw runs (a kernel mode)
    bool depth16;     // R5G6B5 destination, else X8R8G8B8
    AffineSource source;
    bool graph, white, alpha, trans;
};

// Checks dest (and src and the context's blend graph when given) and reads
// the context. False when the draw changes nothing or cannot be made safely:
// images that are not drawable or do not match, a blend graph smaller than
// the source, a source beyond 14.18 range, an empty draw area, or a blend
// mode and parameter that draw nothing.
bool PrepareAffinePlan(const MemImgDrawContext& context, const MEMIMG* dest, const MEMIMG* src, int transFlag,
                       uint32_t flatColour, AffinePlan* plan);

// Runs the leaf the plan selects over the walk.
template <class Walk>
void RunAffinePlan(const AffinePlan& plan, const Walk& walk) {
    DrawLoops::WithMode(plan.mode, [&](auto m) { ModeLoops<decltype(m)::value>::Affine(plan, walk); });
}
