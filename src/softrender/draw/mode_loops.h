// The draw loops of one blend mode. The loops of every mode are many
// instantiations of a few templates; each mode's are compiled in a file of
// their own (mode_<name>.cpp), so the modes build in parallel, and the draws
// reach them through this declaration alone.
#pragma once

#include "softrender/kernels/blend_kernel.h"

struct BlitJob;
struct StretchJob;
struct AffinePlan;
struct AffineTriangleWalk;
struct AffineRotateWalk;

template <int Mode>
struct ModeLoops {
    static void Blit(const BlitJob& job);
    static void Stretch(const StretchJob& job);
    static void Affine(const AffinePlan& plan, const AffineTriangleWalk& walk);
    static void Affine(const AffinePlan& plan, const AffineRotateWalk& walk);
};

// Each instantiated once, in its mode file.
extern template struct ModeLoops<BlendKernel::kCopy>;
extern template struct ModeLoops<BlendKernel::kBlend>;
extern template struct ModeLoops<BlendKernel::kAdd>;
extern template struct ModeLoops<BlendKernel::kSub>;
extern template struct ModeLoops<BlendKernel::kMultiply>;
extern template struct ModeLoops<BlendKernel::kInvBlend>;
extern template struct ModeLoops<BlendKernel::kProduct>;
