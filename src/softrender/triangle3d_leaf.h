// The pixel writers of the 3D triangles: one leaf per combination of
// destination depth, shading (brightness or vertex colours), blend mode,
// texture kind and alpha, blend graph, white brightness, transparency flag,
// depth test and depth write, all generated from Triangle3DRow below. A leaf
// draws one span of one row; the per-pixel arithmetic is the blend kernel's
// (brightness shading) or the vertex-coloured forms built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "softrender/blend_kernel.h"
#include "softrender/draw_loops.h"
#include "softrender/triangle3d_setup.h"
#include "softrender/triangle3d_writers.h"
#include "softrender/vertex_blend.h"

// What the writers read for a whole triangle.
struct Triangle3DJob {
    uint8_t* dst;  // destination pixel (0, 0)
    ptrdiff_t dstPitch;
    uint8_t* depth;  // depth image pixel (0, 0), or null
    ptrdiff_t depthPitch;
    const uint8_t* tex;  // texel (0, 0)
    ptrdiff_t texPitch;
    const uint8_t* palette;  // palette entries of a palette texture
    uint32_t texWidth, texHeight;
    const uint8_t* graph;  // blend-graph byte (0, 0), or null
    ptrdiff_t graphPitch;
    uint32_t transColor;
    BlendKernel::BlendSetup k;
    Triangle3DPlanes planes;
};

// The perspective divide works with a reciprocal of 1/w scaled by 2^48.
inline constexpr int kTri3DPerspectiveBits = 48;

// The texel a pixel shows, from its u/w, v/w and 1/w values (the 1/w scale
// cancels). False when the pixel lies off the texture, u or v outside
// [0, 1), or when 1/w is 0. A negative 1/w with negative u/w and v/w (a
// triangle behind the viewer throughout) samples as its positive twin.
// With 0 <= u/w < 1/w the products stay below 2^62 for any texture up to
// 2^14 texels a side, and the texel is below the texture's size.
inline bool Triangle3DTexel(uint32_t uw, uint32_t vw, uint32_t w, uint32_t width, uint32_t height,
                            uint32_t* tu, uint32_t* tv) {
    int64_t W = int32_t(w), U = int32_t(uw), V = int32_t(vw);
    if (W <= 0) {
        if (W == 0) return false;
        W = -W, U = -U, V = -V;
    }
    if (uint64_t(U) >= uint64_t(W) || uint64_t(V) >= uint64_t(W)) return false;
    const uint64_t k = (uint64_t{1} << kTri3DPerspectiveBits) / uint64_t(W);
    *tu = uint32_t(uint64_t(U) * k * width >> kTri3DPerspectiveBits);
    *tv = uint32_t(uint64_t(V) * k * height >> kTri3DPerspectiveBits);
    return true;
}

// A vertex colour of a pixel from its 18.14 accumulator: truncated, and kept
// to 0..256 (256 scales by exactly one), which an accumulator can leave only
// by rounding at the rim of a thin triangle.
inline uint32_t Triangle3DColour(uint32_t accumulator) {
    const int32_t c = int32_t(accumulator) >> 14;
    return c < 0 ? 0u : c > 256 ? 256u : uint32_t(c);
}

// Draws pixels x .. x + count - 1 of row y.
template <class Src, Triangle3DShading Shading, int Mode, bool Graph, bool White, bool Trans,
          Triangle3DDepth Z>
void Triangle3DRow(const Triangle3DJob& job, int y, int x, int count) {
    using D = typename Src::D;
    using Out = DrawLoops::Dst<D>;
    constexpr bool kVertex = Shading == Triangle3DShading::Vertex;
    const Triangle3DPlanes& pl = job.planes;
    uint32_t w = pl.At(kTri3DW, x, y);
    if (w == 0) return;  // a row starting at 1/w = 0 is left out whole
    uint32_t u = pl.At(kTri3DU, x, y), v = pl.At(kTri3DV, x, y), z = pl.At(kTri3DZ, x, y);
    const uint32_t du = pl.col[kTri3DU], dv = pl.col[kTri3DV], dw = pl.col[kTri3DW], dz = pl.col[kTri3DZ];
    uint32_t colour[4] = {}, dColour[4] = {};
    if constexpr (kVertex) {
        for (int c = 0; c < 4; ++c) {
            colour[c] = pl.At(kTri3DBlue + c, x, y);
            dColour[c] = pl.col[kTri3DBlue + c];
        }
    }
    // Locals, so that stores through the destination never force a reload.
    uint8_t* const dst = job.dst + ptrdiff_t(y) * job.dstPitch + ptrdiff_t(x) * Out::kBytes;
    uint8_t* const depth = Z == Triangle3DDepth::None ? nullptr : job.depth + ptrdiff_t(y) * job.depthPitch;
    const uint8_t* const tex = job.tex;
    const ptrdiff_t texPitch = job.texPitch;
    const uint8_t* const palette = job.palette;
    const uint32_t texWidth = job.texWidth, texHeight = job.texHeight;
    const uint8_t* const graph = job.graph;
    const ptrdiff_t graphPitch = job.graphPitch;
    const uint32_t transColor = job.transColor;
    const BlendKernel::BlendSetup k = job.k;

    auto pixel = [&](int i) {
        if constexpr (Z != Triangle3DDepth::None) {
            // Nearer or equal passes; the depth is stored before the texel
            // tests, so a skipped texel still writes it.
            uint8_t* const zp = depth + 2 * ptrdiff_t(x + i);
            const uint32_t value = (z >> 8) & 0xFFFF;
            uint16_t stored;
            std::memcpy(&stored, zp, 2);
            if (stored < value) return;
            if constexpr (Z == Triangle3DDepth::TestWrite) {
                const uint16_t out = uint16_t(value);
                std::memcpy(zp, &out, 2);
            }
        }
        uint32_t tu, tv;
        if (!Triangle3DTexel(u, v, w, texWidth, texHeight, &tu, &tv)) return;
        const DrawLoops::Texel t =
            Src::Read(tex + ptrdiff_t(tv) * texPitch + ptrdiff_t(tu) * Src::kBytes, palette);
        const uint32_t gByte = Graph ? graph[ptrdiff_t(tv) * graphPitch + tu] : 0;
        uint8_t* const p = dst + ptrdiff_t(i) * Out::kBytes;
        uint32_t d = Out::Load(p);
        if constexpr (kVertex) {
            const VertexBlend::Shade shade = {
                {Triangle3DColour(colour[0]), Triangle3DColour(colour[1]), Triangle3DColour(colour[2])},
                Triangle3DColour(colour[3])};
            VertexBlend::StepPixel<D, Mode, Graph, Src::kAlpha, Trans>(t.raw, t.key, t.alpha, gByte,
                                                                       transColor, shade, d, k.Border);
        } else {
            BlendKernel::StepPixel<D, Mode, White, Graph, Src::kAlpha, Trans>(t.raw, t.key, t.alpha, gByte,
                                                                              transColor, d, k);
        }
        Out::Store(p, d);
    };
    for (int i = 0; i < count; ++i) {
        pixel(i);
        u += du, v += dv, w += dw, z += dz;
        if constexpr (kVertex) {
            for (int c = 0; c < 4; ++c) colour[c] += dColour[c];
        }
    }
}
