// Vector forms of the hottest unscaled-draw loops. Row<...>::Run handles
// what it can of a row (a multiple of its step) with results identical to
// the per-pixel kernel and returns how many pixels it did; the scalar loop
// finishes the row.
#pragma once
#include <cstdint>

#include "softrender/blend_kernel.h"

namespace BlitVector {

template <class S, int Mode, bool White, bool Graph, bool Trans, BlendKernel::Form F>
struct Row {
    static constexpr bool kAvailable = false;
    static int Run(uint8_t*, const uint8_t*, int, uint32_t, const BlendKernel::BlendSetup&) { return 0; }
};

}  // namespace BlitVector
