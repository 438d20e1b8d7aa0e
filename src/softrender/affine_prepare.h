// The per-draw preparation the affine drawers share: checks of the images,
// the clamped draw area, the blend mode's leaf group and the kernel's rows.
#pragma once

#include "softrender/affine_leaf.h"
#include "softrender/memimg.h"

struct AffinePlan {
    AffineDraw draw;
    AffineArea area;  // the draw area, clamped into the destination
    int modeIndex;    // 0..6 for blend modes 0, 1, 2, 3, 4, 10, 11
    bool depth16;     // R5G6B5 destination, else X8R8G8B8
    AffineSource source;
    bool graph, white, alpha, trans;
};

// Checks dest (and src and blendGraph when given) and reads the drawing state.
// False when the draw changes nothing or cannot be made safely: images that
// are not drawable or do not match, a blend graph smaller than the source, a
// source beyond 14.18 range, an empty draw area, or a blend mode and parameter
// that draw nothing.
bool PrepareAffinePlan(const MEMIMG* dest, const MEMIMG* src, const MEMIMG* blendGraph, int transFlag,
                       uint32_t flatColour, AffinePlan* plan);

// Runs the leaf the plan selects over the walk.
template <class Walk>
void RunAffinePlan(const AffinePlan& plan, const Walk& walk) {
    AffineLeafFn<Walk> leaf;
    const auto select = [&](auto depth) -> AffineLeafFn<Walk> {
        using D = decltype(depth);
        switch (plan.source) {
        case AffineSource::Palette:
            return AffineLeafTable<Walk, D, AffineSource::Palette>::Select(
                plan.modeIndex, plan.graph, plan.white, plan.alpha, plan.trans);
        case AffineSource::Direct:
            return AffineLeafTable<Walk, D, AffineSource::Direct>::Select(plan.modeIndex, plan.graph,
                                                                          plan.white, plan.alpha, plan.trans);
        default:
            if constexpr (Walk::kHasFlat) {
                return AffineLeafTable<Walk, D, AffineSource::Flat>::Select(plan.modeIndex, false, false,
                                                                            false, false);
            }
            return AffineLeafFn<Walk>(nullptr);
        }
    };
    leaf = plan.depth16 ? select(BlendKernel::Depth16{}) : select(BlendKernel::Depth32{});
    if (leaf != nullptr) leaf(walk, plan.draw);
}
