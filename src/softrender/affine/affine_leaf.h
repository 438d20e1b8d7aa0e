// The leaves of the affine drawers: one loop per combination of walk
// (triangle spans or rotated box), depth, source kind, blend mode, blend
// graph, brightness, source alpha and transparency flag, all generated from
// AffineLeaf below. Per pixel a leaf bounds-tests the 14.18 source position,
// fetches the texel and hands it to the blend kernel's per-pixel step, so the
// affine drawers compute exactly what every other software draw computes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "softrender/affine/affine_geometry.h"
#include "softrender/kernels/blend_kernel.h"
#include "softrender/kernels/pixel_vector.h"

enum class AffineSource { Palette, Direct, Flat };

// What a leaf needs for a whole draw.
struct AffineDraw {
    uint8_t* dst;  // destination pixel (0, 0)
    ptrdiff_t dstPitch;
    const uint8_t* src;  // source pixel (0, 0); null for the flat colour
    ptrdiff_t srcPitch;
    const uint8_t* palette;  // palette entries of a palette source
    const uint8_t* graph;    // blend-graph byte (0, 0), or null
    ptrdiff_t graphPitch;
    uint32_t limitU, limitV;  // source width and height in 14.18
    uint32_t transColor;
    uint32_t flatColour;  // prepared flat colour (brightness applied)
    BlendKernel::BlendSetup k;
    PixelVectorForm vectors;  // the leaves' vector form
    // Set by the leaf for its own run: its vector kernel (null for none),
    // and for the flat colour a chunk of texels that all hold it.
    PixelVectors::SpanFn span;
    const uint32_t* flatTexels;
};

template <class D>
constexpr int AffineDstBytes = D::kBits[1] == 6 ? 2 : 4;

template <class D>
inline uint32_t AffineLoad(const uint8_t* p) {
    if constexpr (AffineDstBytes<D> == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

template <class D>
inline void AffineStore(uint8_t* p, uint32_t v) {
    if constexpr (AffineDstBytes<D> == 2) {
        const uint16_t w = uint16_t(v);
        std::memcpy(p, &w, 2);
    } else {
        std::memcpy(p, &v, 4);
    }
}

// One destination pixel whose source position is (u, v). Checked: test the
// position against the source first; a walk that has proved the position in
// range passes false.
template <class D, int Mode, AffineSource S, bool Graph, bool White, bool Alpha, bool Trans>
struct AffineLeaf {
    static constexpr int kDstBytes = AffineDstBytes<D>;
    static constexpr bool kTextured = S != AffineSource::Flat;
    // 32-bit leaves also run on the vector kernel, a gathered chunk at a time.
    static constexpr bool kVector = kDstBytes == 4;

    template <bool Checked>
    static inline void Pixel(const AffineDraw& draw, uint8_t* dst, uint32_t u, uint32_t v) {
        if constexpr (S == AffineSource::Flat) {
            (void)u, (void)v;
            uint32_t d = AffineLoad<D>(dst);
            d = BlendKernel::BlendPixel<D, Mode, true, BlendKernel::Cov::None>(draw.flatColour, 0, 0, d,
                                                                               draw.k);
            AffineStore<D>(dst, d);
        } else {
            // Positions left of or above the source are negative and fail as
            // large unsigned values.
            if constexpr (Checked) {
                if (u >= draw.limitU || v >= draw.limitV) return;
            }
            uint32_t raw, key, a = 0, gByte = 0;
            Fetch(draw, u, v, &raw, &key, &a, &gByte);
            uint32_t d = AffineLoad<D>(dst);
            BlendKernel::StepPixel<D, Mode, White, Graph, Alpha, Trans>(raw, key, a, gByte, draw.transColor,
                                                                        d, draw.k);
            AffineStore<D>(dst, d);
        }
    }

    // The texel at (u, v), inside the source: its colour, what the
    // transparency test compares, its alpha and the blend-graph byte.
    static inline void Fetch(const AffineDraw& draw, uint32_t u, uint32_t v, uint32_t* raw, uint32_t* key,
                             uint32_t* a, uint32_t* gByte) {
        const uint32_t tu = u >> kAffineFracBits, tv = v >> kAffineFracBits;
        const uint8_t* row = draw.src + ptrdiff_t(tv) * draw.srcPitch;
        if constexpr (S == AffineSource::Palette) {
            *key = row[tu];
            *raw = AffineLoad<D>(draw.palette + size_t(*key) * kDstBytes);
        } else if constexpr (kDstBytes == 2 && Alpha) {
            *raw = AffineLoad<D>(row + size_t(tu) * 4);
            *a = row[size_t(tu) * 4 + 2];
            *key = *raw;
        } else {
            *raw = AffineLoad<D>(row + size_t(tu) * kDstBytes);
            if constexpr (Alpha) *a = *raw >> 24;
            *key = *raw;
        }
        if constexpr (Graph) *gByte = draw.graph[ptrdiff_t(tv) * draw.graphPitch + tu];
    }

    // The leaf's vector kernel in a form, or null.
    static PixelVectors::SpanFn SpanFor(PixelVectorForm form) {
        if constexpr (!kVector) {
            (void)form;
            return nullptr;
        } else if constexpr (S == AffineSource::Flat) {
            return PixelVectors::GatheredSpanFor<Mode, true, false, PixelVectors::Texels::Opaque>(form);
        } else {
            using Kind = DrawLoops::Source<D, S == AffineSource::Palette, Alpha>;
            return PixelVectors::GatheredSpanFor<Mode, White, Graph, PixelVectors::TexelsOf<Kind, Trans>()>(
                form);
        }
    }

    // count pixels from dst through the vector kernel, positions (u, v)
    // stepping by (du, dv), all inside the source.
    static void VectorRun(const AffineDraw& draw, uint8_t* dst, uint32_t u, uint32_t v, uint32_t du,
                          uint32_t dv, int count) {
        if constexpr (S == AffineSource::Flat) {
            (void)u, (void)v, (void)du, (void)dv;
            for (int done = 0; done < count; done += PixelVectors::kGatherChunk) {
                const int n = std::min(count - done, PixelVectors::kGatherChunk);
                draw.span({dst + 4 * done, draw.flatTexels, nullptr, nullptr, n, &draw.k, 0});
            }
        } else {
            PixelVectors::Gathered g;
            for (int done = 0; done < count; done += PixelVectors::kGatherChunk) {
                const int n = std::min(count - done, PixelVectors::kGatherChunk);
                for (int i = 0; i < n; ++i, u += du, v += dv) {
                    uint32_t key, a, gByte;
                    Fetch(draw, u, v, &g.texels[i], &key, &a, &gByte);
                    if constexpr (S == AffineSource::Palette && Trans)
                        g.mask[i] = key == draw.transColor ? 0xFF : 0;
                    if constexpr (Graph) g.graph[i] = uint8_t(gByte);
                }
                draw.span(g.Args(dst + 4 * done, n, draw.k, draw.transColor));
            }
        }
    }
};

// Runs count pixels from dst, positions (u, v) stepping by (du, dv): the
// columns proven inside the source untested (through the vector kernel
// where the leaf has one), or every column tested when the proof fails.
template <class Leaf, int Bytes>
inline void AffineRun(const AffineDraw& draw, uint8_t* dst, uint32_t u, uint32_t v, uint32_t du, uint32_t dv,
                      int count) {
    if constexpr (Leaf::kTextured) {
        int u0, u1, v0, v1;
        if (AffineRunInRange(u, du, count, draw.limitU, &u0, &u1) &&
            AffineRunInRange(v, dv, count, draw.limitV, &v0, &v1)) {
            const int first = u0 > v0 ? u0 : v0, end = u1 < v1 ? u1 : v1;
            if (first >= end) return;
            dst += ptrdiff_t(first) * Bytes;
            u += uint32_t(first) * du;
            v += uint32_t(first) * dv;
            if (draw.span) return Leaf::VectorRun(draw, dst, u, v, du, dv, end - first);
            for (int i = first; i < end; ++i, dst += Bytes, u += du, v += dv)
                Leaf::template Pixel<false>(draw, dst, u, v);
            return;
        }
    } else {
        if (draw.span) return Leaf::VectorRun(draw, dst, u, v, du, dv, count);
    }
    for (int i = 0; i < count; ++i, dst += Bytes, u += du, v += dv)
        Leaf::template Pixel<true>(draw, dst, u, v);
}

// Walks: run a leaf over every destination pixel a drawer visits.
struct AffineTriangleWalk {
    static constexpr bool kHasFlat = true;
    const AffineTriangleRows* rows;
    const AffineArea* area;
    const AffineGradients* grad;

    template <class Leaf>
    void Run(const AffineDraw& draw) const {
        constexpr int kBytes = Leaf::kDstBytes;
        const AffineGradients g = *grad;
        ForEachAffineTriangleSpan(*rows, *area, [&](int y, int x, int count) {
            uint8_t* dst = draw.dst + ptrdiff_t(y) * draw.dstPitch + ptrdiff_t(x) * kBytes;
            AffineRun<Leaf, kBytes>(draw, dst, g.UAt(x, y), g.VAt(x, y), g.uCol, g.vCol, count);
        });
    }
};

// Rotated draws have no flat colour.
struct AffineRotateWalk {
    static constexpr bool kHasFlat = false;
    const AffineRotateBox* box;

    template <class Leaf>
    void Run(const AffineDraw& draw) const {
        constexpr int kBytes = Leaf::kDstBytes;
        const AffineRotateBox b = *box;
        uint8_t* rowDst = draw.dst + ptrdiff_t(b.top) * draw.dstPitch + ptrdiff_t(b.left) * kBytes;
        uint32_t rowU = b.u0, rowV = b.v0;
        for (int r = 0; r < b.rows; ++r, rowDst += draw.dstPitch, rowU += b.uRow, rowV += b.vRow) {
            AffineRun<Leaf, kBytes>(draw, rowDst, rowU, rowV, b.uCol, b.vCol, b.cols);
        }
    }
};

template <class Walk>
using AffineLeafFn = void (*)(const Walk&, const AffineDraw&);

template <class Walk, class D, int Mode, AffineSource S, bool Graph, bool White, bool Alpha, bool Trans>
void RunAffineLeaf(const Walk& walk, const AffineDraw& draw) {
    using Leaf = AffineLeaf<D, Mode, S, Graph, White, Alpha, Trans>;
    // A private copy: stores through the destination's byte pointer could
    // alias the caller's record, which would force a reload per pixel.
    AffineDraw local = draw;
    local.span = Leaf::SpanFor(draw.vectors);
    if constexpr (!Leaf::kTextured) {
        if (local.span) {
            PixelVectors::Gathered flat;
            std::fill(std::begin(flat.texels), std::end(flat.texels), draw.flatColour);
            local.flatTexels = flat.texels;
            walk.template Run<Leaf>(local);
            return;
        }
    }
    walk.template Run<Leaf>(local);
}

// Leaves of one mode: 16 for a direct source (graph, white, alpha, trans),
// 8 for a palette source (no alpha), 1 for the flat colour.
template <AffineSource S>
constexpr size_t kAffineLeavesPerMode = S == AffineSource::Direct    ? 16
                                        : S == AffineSource::Palette ? 8
                                                                     : 1;

template <class Walk, class D, int Mode, AffineSource S, size_t... I>
constexpr std::array<AffineLeafFn<Walk>, sizeof...(I)> MakeAffineModeLeaves(std::index_sequence<I...>) {
    if constexpr (S == AffineSource::Direct) {
        return {&RunAffineLeaf<Walk, D, Mode, S, (I & 8) != 0, (I & 4) != 0, (I & 2) != 0, (I & 1) != 0>...};
    } else if constexpr (S == AffineSource::Palette) {
        return {&RunAffineLeaf<Walk, D, Mode, S, (I & 4) != 0, (I & 2) != 0, false, (I & 1) != 0>...};
    } else {
        return {
            ((void)I, AffineLeafFn<Walk>(&RunAffineLeaf<Walk, D, Mode, S, false, true, false, false>))...};
    }
}

// The leaves of one blend mode for a walk, depth and source kind.
template <class Walk, class D, int Mode, AffineSource S>
struct AffineLeafTable {
    static constexpr size_t kCount = kAffineLeavesPerMode<S>;
    static constexpr std::array<AffineLeafFn<Walk>, kCount> kLeaves =
        MakeAffineModeLeaves<Walk, D, Mode, S>(std::make_index_sequence<kCount>{});

    static AffineLeafFn<Walk> Select(bool graph, bool white, bool alpha, bool trans) {
        size_t i = 0;
        if constexpr (S == AffineSource::Direct) {
            i = size_t(graph) << 3 | size_t(white) << 2 | size_t(alpha) << 1 | size_t(trans);
        } else if constexpr (S == AffineSource::Palette) {
            i = size_t(graph) << 2 | size_t(white) << 1 | size_t(trans);
            (void)alpha;
        } else {
            (void)graph, (void)white, (void)alpha, (void)trans;
        }
        return kLeaves[i];
    }
};
