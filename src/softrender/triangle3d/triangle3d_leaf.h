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

#include "softrender/kernels/blend_kernel.h"
#include "softrender/kernels/draw_loops.h"
#include "softrender/kernels/pixel_vector.h"
#include "softrender/triangle3d/triangle3d_setup.h"
#include "softrender/triangle3d/triangle3d_writers.h"
#include "softrender/triangle3d/vertex_blend.h"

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
    PixelVectorForm vectors;  // the writers' vector form
};

// A texel position packed as row << 16 | column, or none.
inline constexpr uint32_t kTri3DNoTexel = 0xFFFFFFFF;

// The texel of a pixel whose 1/w is W > 0 (U and V its u/w and v/w, on
// whether both lie in [0, W)), given r = 1 / W as the division gives it:
// packed as row << 16 | column, or kTri3DNoTexel unless on.
inline uint32_t Triangle3DTexelOf(uint32_t U, uint32_t V, bool on, float r, float width, float height,
                                  int32_t lastColumn, int32_t lastRow) {
    const int32_t tu = int32_t(float(int32_t(U)) * r * width), tv = int32_t(float(int32_t(V)) * r * height);
    const uint32_t column = uint32_t(tu < lastColumn ? tu : lastColumn);
    const uint32_t row = uint32_t(tv < lastRow ? tv : lastRow);
    return on ? row << 16 | column : kTri3DNoTexel;
}

// The texel a pixel shows, from its u/w, v/w and 1/w values (the 1/w scale
// cancels), packed as row << 16 | column; kTri3DNoTexel when the pixel lies
// off the texture (u or v outside [0, 1), decided exactly on the integers)
// or 1/w is 0. A negative 1/w with negative u/w and v/w (a triangle behind
// the viewer throughout) samples as its positive twin. The column is
// u/w x (1 / (1/w)) x width in single precision, truncated and kept below
// the width: good to 2^-8 of a texel on textures of up to 2^14 texels. Every
// step is one correctly rounded float operation, so the result is the same
// whether pixels are worked out one by one or several at a time. Signed:
// false when 1/w is known to be positive.
template <bool Signed = true>
inline uint32_t Triangle3DTexel(uint32_t uw, uint32_t vw, uint32_t w, float width, float height,
                                int32_t lastColumn, int32_t lastRow) {
    uint32_t W = w, U = uw, V = vw;
    if constexpr (Signed) {
        const uint32_t sign = uint32_t(int32_t(w) >> 31);
        W = (w ^ sign) - sign, U = (uw ^ sign) - sign, V = (vw ^ sign) - sign;
    }
    // 1/w of -2^31 has no positive twin in 32 bits; it shows nothing.
    const bool on = (int32_t(W) > 0) & (U < W) & (V < W);
    // A 1/w of 0 divides by 1 instead; the pixel shows nothing either way.
    // (No selection ahead of the division: a division the compiler has to
    // keep conditional could not be done several pixels at a time.)
    const float r = 1.0f / float(int32_t(W | uint32_t(W == 0)));
    return Triangle3DTexelOf(U, V, on, r, width, height, lastColumn, lastRow);
}

// Pixels whose texel positions are worked out together.
inline constexpr int kTri3DRun = 32;

// The texel positions of count pixels from the given u/w, v/w and 1/w,
// stepping by du, dv and dw, rounded up to a whole number of kTri3DRun
// (out has room for them; triangle3d_texel_run.cpp).
struct Triangle3DTexelRun {
    float width, height;
    int32_t lastColumn, lastRow;

    void operator()(uint32_t* out, int count, uint32_t u, uint32_t v, uint32_t w, uint32_t du, uint32_t dv,
                    uint32_t dw) const;
};

// A vertex colour of a pixel from its 18.14 accumulator: truncated, and kept
// to 0..256 (256 scales by exactly one), which an accumulator can leave only
// by rounding at the rim of a thin triangle.
inline uint32_t Triangle3DColour(uint32_t accumulator) {
    const int32_t c = int32_t(accumulator) >> 14;
    return c < 0 ? 0u : c > 256 ? 256u : uint32_t(c);
}

// The depth test of pixel x of a depth row (null without a test), from its
// accumulator z: nearer or equal passes. The depth is stored before the
// texel tests, so a skipped texel still writes it.
template <Triangle3DDepth Z>
inline bool Triangle3DDepthPasses(uint8_t* row, int x, uint32_t z) {
    if constexpr (Z == Triangle3DDepth::None) {
        (void)row, (void)x, (void)z;
        return true;
    } else {
        uint8_t* const zp = row + 2 * ptrdiff_t(x);
        const uint32_t value = (z >> 8) & 0xFFFF;
        uint16_t stored;
        std::memcpy(&stored, zp, 2);
        if (stored < value) return false;
        if constexpr (Z == Triangle3DDepth::TestWrite) {
            const uint16_t out = uint16_t(value);
            std::memcpy(zp, &out, 2);
        }
        return true;
    }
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
    const Triangle3DTexelRun texelRun = {float(job.texWidth), float(job.texHeight), int32_t(job.texWidth) - 1,
                                         int32_t(job.texHeight) - 1};
    const uint8_t* const graph = job.graph;
    const ptrdiff_t graphPitch = job.graphPitch;
    const uint32_t transColor = job.transColor;
    const BlendKernel::BlendSetup k = job.k;

    if constexpr (Out::kBytes == 4) {
        // Skipped pixels travel to the kernel as texels of alpha 0 or with
        // their skip byte set, so a chunk of a row is one span however many
        // of its pixels fail.
        constexpr PixelVectors::Texels kClass =
            Src::kAlpha ? PixelVectors::TexelsOf<Src, Trans>() : PixelVectors::Texels::Masked;
        constexpr bool kTest = Z != Triangle3DDepth::None, kWrite = Z == Triangle3DDepth::TestWrite;
        const PixelVectors::SpanFn span =
            kVertex ? nullptr : PixelVectors::GatheredSpanFor<Mode, White, Graph, kClass>(job.vectors);
        const PixelVectors::VertexSpanFn vertexSpan =
            kVertex ? PixelVectors::VertexSpanFor<Mode, Graph, kClass>(job.vectors) : nullptr;
        const PixelVectors::FetchFn fetch =
            PixelVectors::PerspectiveFetchFor<Src, kTest, kWrite, Graph, Trans>(job.vectors);
        if ((span || vertexSpan) && fetch) {
            alignas(32) uint32_t gathered[PixelVectors::kGatherChunk];
            alignas(32) uint8_t graphBytes[PixelVectors::kGatherChunk];
            alignas(32) uint8_t mask[PixelVectors::kGatherChunk + PixelVectors::kGatherPad];
            alignas(32) uint32_t at[PixelVectors::kGatherChunk];
            PixelVectors::FetchArgs f = {
                at,         0,          kTest ? depth + 2 * ptrdiff_t(x) : nullptr,
                z,          dz,         tex,
                texPitch,   palette,    graph,
                graphPitch, transColor, job.texHeight * uint64_t(job.texPitch) < (uint64_t(1) << 31),
                gathered,   graphBytes, mask};
            for (int chunk = 0; chunk < count; chunk += PixelVectors::kGatherChunk) {
                const int n =
                    count - chunk < PixelVectors::kGatherChunk ? count - chunk : PixelVectors::kGatherChunk;
                // The chunk's texel positions in one run, then its depth test and texels.
                texelRun(at, n, u, v, w, du, dv, dw);
                u += uint32_t(n) * du, v += uint32_t(n) * dv, w += uint32_t(n) * dw;
                f.count = n;
                fetch(f);
                f.z += uint32_t(n) * dz;
                if constexpr (kTest) f.depth += 2 * ptrdiff_t(n);
                // The kernel may read skip bytes past the chunk (never using them).
                if constexpr (kClass == PixelVectors::Texels::Masked)
                    std::memset(mask + n, 0, PixelVectors::kGatherPad);
                if constexpr (kVertex) {
                    PixelVectors::VertexSpanArgs va = {
                        {dst + ptrdiff_t(chunk) * 4, gathered, graphBytes, mask, n, &k, transColor}, {}, {}};
                    for (int c = 0; c < 4; ++c)
                        va.colour[c] = colour[c] + uint32_t(chunk) * dColour[c],
                        va.colourStep[c] = dColour[c];
                    vertexSpan(va);
                } else {
                    span({dst + ptrdiff_t(chunk) * 4, gathered, graphBytes, mask, n, &k, transColor});
                }
            }
            return;
        }
    }

    uint32_t texels[kTri3DRun];
    for (int start = 0; start < count; start += kTri3DRun) {
        // The texel positions of a run of pixels first, a whole run at a time
        // (those past the row's end are not used), then the pixels.
        texelRun(texels, kTri3DRun, u, v, w, du, dv, dw);
        u += kTri3DRun * du, v += kTri3DRun * dv, w += kTri3DRun * dw;
        const int n = count - start < kTri3DRun ? count - start : kTri3DRun;
        uint8_t* p = dst + ptrdiff_t(start) * Out::kBytes;
        for (int j = 0; j < n; ++j, p += Out::kBytes, z += dz) {
            if constexpr (kVertex) {
                if (j > 0 || start > 0) {
                    for (int c = 0; c < 4; ++c) colour[c] += dColour[c];
                }
            }
            if (!Triangle3DDepthPasses<Z>(depth, x + start + j, z)) continue;
            const uint32_t at = texels[j];
            if (at == kTri3DNoTexel) continue;
            const uint32_t tu = at & 0xFFFF, tv = at >> 16;
            const DrawLoops::Texel t =
                Src::Read(tex + ptrdiff_t(tv) * texPitch + ptrdiff_t(tu) * Src::kBytes, palette);
            const uint32_t gByte = Graph ? graph[ptrdiff_t(tv) * graphPitch + tu] : 0;
            uint32_t d = Out::Load(p);
            if constexpr (kVertex) {
                const VertexBlend::Shade shade = {
                    {Triangle3DColour(colour[0]), Triangle3DColour(colour[1]), Triangle3DColour(colour[2])},
                    Triangle3DColour(colour[3])};
                VertexBlend::StepPixel<D, Mode, Graph, Src::kAlpha, Trans>(t.raw, t.key, t.alpha, gByte,
                                                                           transColor, shade, d, k.Border);
            } else {
                BlendKernel::StepPixel<D, Mode, White, Graph, Src::kAlpha, Trans>(t.raw, t.key, t.alpha,
                                                                                  gByte, transColor, d, k);
            }
            Out::Store(p, d);
        }
    }
}
