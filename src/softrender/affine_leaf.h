// The leaves of the affine drawers: one loop per combination of walk
// (triangle spans or rotated box), depth, source kind, blend mode, blend
// graph, brightness, source alpha and transparency flag, all generated from
// AffineLeaf below. Per pixel a leaf bounds-tests the 14.18 source position,
// fetches the texel and hands it to the blend kernel's per-pixel step, so the
// affine drawers compute exactly what every other software draw computes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "softrender/affine_geometry.h"
#include "softrender/blend_kernel.h"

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
            const uint32_t tu = u >> kAffineFracBits, tv = v >> kAffineFracBits;
            const uint8_t* row = draw.src + ptrdiff_t(tv) * draw.srcPitch;
            uint32_t raw, key, a = 0;
            if constexpr (S == AffineSource::Palette) {
                key = row[tu];
                raw = AffineLoad<D>(draw.palette + size_t(key) * kDstBytes);
            } else if constexpr (kDstBytes == 2 && Alpha) {
                raw = AffineLoad<D>(row + size_t(tu) * 4);
                a = row[size_t(tu) * 4 + 2];
                key = raw;
            } else {
                raw = AffineLoad<D>(row + size_t(tu) * kDstBytes);
                if constexpr (Alpha) a = raw >> 24;
                key = raw;
            }
            const uint32_t gByte = Graph ? draw.graph[ptrdiff_t(tv) * draw.graphPitch + tu] : 0;
            uint32_t d = AffineLoad<D>(dst);
            BlendKernel::StepPixel<D, Mode, White, Graph, Alpha, Trans>(raw, key, a, gByte, draw.transColor,
                                                                        d, draw.k);
            AffineStore<D>(dst, d);
        }
    }
};

// Runs count pixels from dst, positions (u, v) stepping by (du, dv): the
// columns proven inside the source untested, or every column tested when
// the proof fails.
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
            for (int i = first; i < end; ++i, dst += Bytes, u += du, v += dv)
                Leaf::template Pixel<false>(draw, dst, u, v);
            return;
        }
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
    const AffineDraw local = draw;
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
