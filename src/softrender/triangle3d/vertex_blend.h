// Per-pixel arithmetic of the vertex-coloured triangle writers: each texel
// channel is scaled by the interpolated vertex colour of its channel, and the
// interpolated vertex alpha takes the place the blend parameter has in every
// other software draw. Built from the blend kernel's channel operations, so
// the rules that hold there hold here: add and subtract saturate each channel
// on its own, byte 3 of a 32-bit destination is kept, and a texel of alpha 0
// is never painted.
//
// Colours are 0..256 (256 scales by exactly one). With that bound every
// product below stays under 2^32 and every weight within its shift, so the
// unsigned arithmetic is exact.
#pragma once
#include <cstdint>

#include "softrender/kernels/blend_kernel.h"

namespace VertexBlend {

using BlendKernel::Cov;

// The interpolated colour of a pixel: blue, green, red and alpha, 0..256.
struct Shade {
    uint32_t c[3];
    uint32_t alpha;
};

// The new destination pixel for texel raw (a palette texture's entry), texel
// alpha a and blend-graph opacity g, over destination d, in blend mode Mode
// at depth D with the coverage factors C.
template <class D, int Mode, Cov C>
inline uint32_t BlendPixel(uint32_t raw, uint32_t a, uint32_t g, const Shade& shade, uint32_t d) {
    using namespace BlendKernel;
    const uint32_t ca = shade.alpha;
    if constexpr (Mode == kAdd || Mode == kSub) {
        // The source is the texel scaled by the colour, the alpha and the coverage.
        const uint32_t s = MapChannels<D>(0, [&](auto ch) -> uint32_t {
            const uint32_t t = Channel<D, ch>(raw), c = shade.c[ch];
            if constexpr (C == Cov::None) return t * c * ca >> 16;
            if constexpr (C == Cov::Graph) return t * c * ca * g >> 24;
            if constexpr (C == Cov::Alpha) return t * c * a * ca >> 24;
            return (t * c >> 8) * a * ca * g >> 24;
        });
        return Mode == kAdd ? SatAddPixel<D>(d, s) : SatSubPixel<D>(d, s);
    } else {
        return MapChannels<D>(d, [&](auto ch) -> uint32_t {
            const uint32_t t = Channel<D, ch>(raw), c = shade.c[ch], dc = Channel<D, ch>(d);
            constexpr int bits = D::kBits[ch];
            const uint32_t s = t * c >> 8;
            if constexpr (Mode == kCopy) {
                if constexpr (C == Cov::None) return s;
                if constexpr (C == Cov::Graph) return Mix8(dc, s, g);
                if constexpr (C == Cov::Alpha) return Mix8(dc, s, a);
                return Mix16(dc, s, g * a);
            } else if constexpr (Mode == kMultiply) {
                // The coverage scales the product toward black.
                if constexpr (C == Cov::None) return t * c * dc >> (bits + 8);
                if constexpr (C == Cov::Graph) return t * c * dc * g >> (bits + 16);
                if constexpr (C == Cov::Alpha) return t * c * a * dc >> (bits + 16);
                return s * g * a * dc >> (bits + 16);
            } else {
                // Modes 1, 10 and 11 move toward a target by the vertex alpha.
                uint32_t y;
                if constexpr (Mode == kBlend)
                    y = s;
                else if constexpr (Mode == kInvBlend)
                    y = (D::kMax[ch] - t) * c >> 8;
                else {
                    static_assert(Mode == kProduct, "blend mode without a form");
                    y = t * c * dc >> (bits + 8);
                }
                if constexpr (C == Cov::None) return Mix8(dc, y, ca);
                if constexpr (C == Cov::Graph) return Mix16(dc, y, g * ca);
                if constexpr (C == Cov::Alpha) return Mix16(dc, y, a * ca);
                return Mix24(dc, y, g * a * ca);
            }
        });
    }
}

// One texel of a vertex-coloured writer: the transparency and alpha
// decisions, then BlendPixel. Arguments as for BlendKernel::StepPixel;
// border maps the blend graph's byte to its opacity. Updates d unless the
// texel is skipped.
template <class D, int Mode, bool Graph, bool Alpha, bool Trans>
inline void StepPixel(uint32_t raw, uint32_t key, uint32_t a, uint32_t gByte, uint32_t transColor,
                      const Shade& shade, uint32_t& d, const uint8_t* border) {
    const uint32_t g = Graph ? border[gByte] : 0;
    constexpr Cov kOpaque = Graph ? Cov::Graph : Cov::None;
    if constexpr (Alpha) {
        if (a == 0) return;  // a fully transparent texel is never painted
        if (Trans && a == 255) {
            d = BlendPixel<D, Mode, kOpaque>(raw, a, g, shade, d);
            return;
        }
        d = BlendPixel < D, Mode, Graph ? Cov::AlphaGraph : Cov::Alpha > (raw, a, g, shade, d);
    } else {
        if (Trans && key == transColor) return;
        d = BlendPixel<D, Mode, kOpaque>(raw, a, g, shade, d);
    }
}

}  // namespace VertexBlend
