// The affine drawers' leaves of one blend mode, chosen by destination depth,
// source kind and settings. Only the mode files include this; the drawers
// reach the leaves through ModeLoops.
#pragma once

#include "softrender/affine/affine_leaf.h"
#include "softrender/affine/affine_prepare.h"
#include "softrender/draw/mode_loops.h"

// Picks the leaf for the plan's destination depth (Depth16 when depth16 is set, otherwise
// Depth32), its source kind and its graph, white, alpha and trans settings, then runs it once over
// the walk with plan.draw.
template <int Mode, class Walk>
void RunAffineMode(const AffinePlan& plan, const Walk& walk) {
    const auto select = [&](auto depth) -> AffineLeafFn<Walk> {
        using D = decltype(depth);
        switch (plan.source) {
        case AffineSource::Palette:
            return AffineLeafTable<Walk, D, Mode, AffineSource::Palette>::Select(plan.graph, plan.white,
                                                                                 plan.alpha, plan.trans);
        case AffineSource::Direct:
            return AffineLeafTable<Walk, D, Mode, AffineSource::Direct>::Select(plan.graph, plan.white,
                                                                                plan.alpha, plan.trans);
        default:
            // Compiled only for walks with a flat colour; the rotated walk gets a null leaf here
            // and draws nothing.
            if constexpr (Walk::kHasFlat) {
                return AffineLeafTable<Walk, D, Mode, AffineSource::Flat>::Select(false, false, false, false);
            }
            return AffineLeafFn<Walk>(nullptr);
        }
    };
    const AffineLeafFn<Walk> leaf =
        plan.depth16 ? select(BlendKernel::Depth16{}) : select(BlendKernel::Depth32{});
    // A null leaf leaves the destination as it was.
    if (leaf != nullptr) leaf(walk, plan.draw);
}

// Both walks go through the same selection; only the walk type differs.
template <int Mode>
void ModeLoops<Mode>::Affine(const AffinePlan& plan, const AffineTriangleWalk& walk) {
    RunAffineMode<Mode>(plan, walk);
}

template <int Mode>
void ModeLoops<Mode>::Affine(const AffinePlan& plan, const AffineRotateWalk& walk) {
    RunAffineMode<Mode>(plan, walk);
}
