// Specialized span loops of the rasterizer for the draws the engine makes
// most: one texture stage on a 32-bit texture or a 16-bit one (glyph caches
// are 4-4-4-4), flat colour, no depth, no colour key, clamped addressing,
// onto an X8R8G8B8 target, with or without an alpha test, unblended,
// blended by alpha or added. They compute exactly what the general
// per-pixel path computes, only without its interpretation of the state.
#pragma once

#include <cstdint>

#include "platform/d3d/d3d_raster.h"

namespace platform_d3d {

// Fills out (span null when the state has no specialized loop).
void MakeFastShade(const RasterState& state, const RasterPlan& plan, const RasterImage& target,
                   FastShade* out);

// Whether the loops use AVX2 where the processor has it (the default); tests
// draw both ways. False, changing nothing, when asked for AVX2 without it.
bool UseWideFastSpans(bool on);

}  // namespace platform_d3d
