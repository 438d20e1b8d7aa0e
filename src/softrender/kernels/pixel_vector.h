// Vector forms of the draw loops, beside the scalar ones: the blend kernel on
// several pixels at once for 32-bit destinations (every mode, brightness,
// blend graph, source alpha and transparency test), and the plain 16-bit
// forms. One body (pixel_vector_body.h) is compiled twice, once for SSE2 and
// once for AVX2 (those functions alone are built for AVX2, so nothing else
// of the program needs it); the AVX-512 form adds a few 512-bit loops
// (pixel_vector_wide.h) and runs the AVX2 body elsewhere. Each draw picks the
// form the process uses now (pixel_vector_form.h). Builds without SSE2 have
// only the scalar loops.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "softrender/kernels/blend_kernel.h"
#include "softrender/kernels/draw_loops.h"
#include "softrender/kernels/image_jobs.h"
#include "softrender/kernels/pixel_vector_form.h"

#if MORVEL_PIXEL_SSE2
#include <immintrin.h>
#endif

namespace PixelVectors {

// How the texels of a span decide between skipped, opaque and translucent.
enum class Texels {
    Opaque,      // every texel drawn opaque (no alpha factor, no test)
    Keyed,       // a texel equal to the transparent colour skipped, the rest opaque
    Masked,      // a texel whose skip byte is set skipped, the rest opaque
    AlphaTrans,  // alpha 0 skipped, 255 opaque, the rest translucent
    Alpha,       // alpha 0 skipped, the rest (255 too) translucent
};

// The class of a source's texels in the per-pixel loops.
template <class S, bool Trans>
constexpr Texels TexelsOf() {
    if constexpr (S::kAlpha)
        return Trans ? Texels::AlphaTrans : Texels::Alpha;
    else if constexpr (S::kPalette)
        return Trans ? Texels::Masked : Texels::Opaque;
    else
        return Trans ? Texels::Keyed : Texels::Opaque;
}

// Gathered texels are handed to the kernel this many at a time; their skip
// bytes are followed by kGatherPad more, which a vector may read.
inline constexpr int kGatherChunk = 256;
inline constexpr int kGatherPad = 32;

// A span of gathered 32-bit texels for the kernel.
struct SpanArgs {
    uint8_t* dst;            // the first of count destination pixels
    const uint32_t* texels;  // their texels
    const uint8_t* graph;    // the blend-graph bytes under them (blend graph only)
    const uint8_t* mask;     // their skip bytes, kGatherPad more readable (Masked only)
    int count;               // 1 or more
    const BlendKernel::BlendSetup* k;
    uint32_t key;  // the transparent colour (Keyed only)
};
using SpanFn = void (*)(const SpanArgs&);

// Room for one chunk of gathered texels.
struct Gathered {
    alignas(32) uint32_t texels[kGatherChunk];
    alignas(32) uint8_t graph[kGatherChunk];
    alignas(32) uint8_t mask[kGatherChunk + kGatherPad] = {};
    SpanArgs Args(uint8_t* dst, int count, const BlendKernel::BlendSetup& k, uint32_t key) const {
        return {dst, texels, graph, mask, count, &k, key};
    }
};

// The depth test and texel fetch of a run of a perspective writer's pixels:
// for each pixel its texel (0 for a pixel not drawn, which an alpha texel
// of 0 never is), its blend-graph byte and, for textures without alpha, its
// skip byte (set for a pixel not drawn or a transparent texel), ready for
// GatheredSpan. A pixel is drawn when its depth passes and it has a texel.
struct FetchArgs {
    const uint32_t* at;  // count texel positions, row << 16 | column or all ones for none
    int count;           // 1 or more
    uint8_t* depth;      // the depth of the first pixel (depth test only)
    uint32_t z, dz;      // the first pixel's depth accumulator and its step
    const uint8_t* tex;
    ptrdiff_t texPitch;
    const uint8_t* palette;
    const uint8_t* graph;  // the blend-graph byte of texel (0, 0) (blend graph only)
    ptrdiff_t graphPitch;
    uint32_t key;        // the transparent colour (transparency test only)
    bool narrowOffsets;  // every texel's byte offset is below 2^31
    uint32_t* texels;    // out
    uint8_t* graphBytes;
    uint8_t* mask;
};
using FetchFn = void (*)(const FetchArgs&);

// A span of gathered 32-bit texels for the vertex-coloured writers, whose
// colours step along the span: each pixel's texel channels are scaled by
// its own blue, green and red, and its vertex alpha weighs it (the blend
// graph's border table comes from the setup; the parameter is not used).
struct VertexSpanArgs : SpanArgs {
    uint32_t colour[4];      // blue, green, red and alpha accumulators (18.14) at the first pixel
    uint32_t colourStep[4];  // and their steps from pixel to pixel
};
using VertexSpanFn = void (*)(const VertexSpanArgs&);

}  // namespace PixelVectors

// The kernels' small functions are always inlined: a call per group of
// pixels would cost more than the group.
#define PIXEL_INLINE inline __attribute__((always_inline))
#define PIXEL_INLINE_LAMBDA __attribute__((always_inline))

#if MORVEL_PIXEL_SSE2
namespace PixelVectors::Sse2 {
#include "softrender/kernels/pixel_vector_ops_sse2.h"
// (the body after the operations it is written in)
#include "softrender/kernels/pixel_vector_body.h"
}  // namespace PixelVectors::Sse2
#endif

// The functions between PIXEL_TARGET_BEGIN(isa) and PIXEL_TARGET_END are
// compiled for the instruction sets isa names, the rest of the program not.
#define PIXEL_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define PIXEL_TARGET_BEGIN(isa) \
    PIXEL_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define PIXEL_TARGET_END PIXEL_PRAGMA(clang attribute pop)
#else
#define PIXEL_TARGET_BEGIN(isa) PIXEL_PRAGMA(GCC push_options) PIXEL_PRAGMA(GCC target(isa))
#define PIXEL_TARGET_END PIXEL_PRAGMA(GCC pop_options)
#endif

#if MORVEL_PIXEL_AVX2
PIXEL_TARGET_BEGIN("avx2")
namespace PixelVectors::Avx2 {
#include "softrender/kernels/pixel_vector_ops_avx2.h"
// (the body after the operations it is written in)
#include "softrender/kernels/pixel_vector_body.h"
}  // namespace PixelVectors::Avx2
PIXEL_TARGET_END
#endif

#if MORVEL_PIXEL_AVX512
PIXEL_TARGET_BEGIN("avx2,avx512f,avx512bw")
namespace PixelVectors::Avx512 {
using BlendKernel::Form;
#include "softrender/kernels/pixel_vector_wide.h"
}  // namespace PixelVectors::Avx512
PIXEL_TARGET_END
#endif

#undef PIXEL_PRAGMA
#undef PIXEL_TARGET_BEGIN
#undef PIXEL_TARGET_END
#undef PIXEL_INLINE
#undef PIXEL_INLINE_LAMBDA

namespace PixelVectors {

using BlendKernel::Form;

// Whether a draw in this form runs the AVX2 kernel (the AVX-512 form does,
// wherever it has no 512-bit loop of its own).
constexpr bool UsesAvx2(PixelVectorForm form) {
    return form == PixelVectorForm::Avx2 || form == PixelVectorForm::Avx512;
}

// Whether the unscaled draw has a vector loop for this combination. The
// plain copy is a row copy already; 16-bit sources have the keyed copy and
// the halving form.
template <class S, int Mode, bool White, bool Graph, bool Trans, Form F>
constexpr bool HasBlitLoop() {
    if constexpr (!MORVEL_PIXEL_SSE2) {
        return false;
    } else if constexpr (S::k32) {
        const bool rowCopy =
            Mode == BlendKernel::kCopy && White && !Graph && !S::kAlpha && !S::kPalette && !Trans;
        return F != Form::Lerp6 && !rowCopy;
    } else {
        return !S::kPalette && !S::kAlpha && White && !Graph &&
               ((Mode == BlendKernel::kCopy && Trans && F == Form::General) ||
                (Mode == BlendKernel::kBlend && F == Form::Halve));
    }
}

// Runs the unscaled draw's vector loop in the job's form; false when the
// form is scalar (the caller's loop then draws). 16-bit loops draw what
// fits in whole vectors of each row and leave the rest: see Plain16Rows.
template <class S, int Mode, bool White, bool Graph, bool Trans, Form F>
bool BlitLoop(const BlitJob& j) {
    if constexpr (HasBlitLoop<S, Mode, White, Graph, Trans, F>() && S::k32) {
#if MORVEL_PIXEL_AVX512
        if constexpr (Avx512::HasBlitRows<S, Mode, White, Graph, F>()) {
            if (j.vectors == PixelVectorForm::Avx512) {
                Avx512::AddSubRows<Mode, Trans>(j);
                return true;
            }
        }
#endif
#if MORVEL_PIXEL_AVX2
        if (UsesAvx2(j.vectors)) {
            Avx2::BlitRows<S, Mode, White, Graph, Trans, F>(j);
            return true;
        }
#endif
#if MORVEL_PIXEL_SSE2
        if (j.vectors != PixelVectorForm::Scalar) {
            Sse2::BlitRows<S, Mode, White, Graph, Trans, F>(j);
            return true;
        }
#endif
    }
    (void)j;
    return false;
}

// The pixels of a 16-bit row that the vector form drew from its left end.
template <class S, int Mode, bool White, bool Graph, bool Trans, Form F>
int Plain16Row(PixelVectorForm form, uint8_t* dp, const uint8_t* sp, int width, uint32_t transColor) {
    if constexpr (HasBlitLoop<S, Mode, White, Graph, Trans, F>() && !S::k32) {
#if MORVEL_PIXEL_AVX2
        if (UsesAvx2(form)) return Avx2::Plain16Row<Mode, Trans, F>(dp, sp, width, transColor);
#endif
#if MORVEL_PIXEL_SSE2
        if (form != PixelVectorForm::Scalar)
            return Sse2::Plain16Row<Mode, Trans, F>(dp, sp, width, transColor);
#endif
    }
    (void)form, (void)dp, (void)sp, (void)width, (void)transColor;
    return 0;
}

// The kernel over gathered 32-bit texels in the given form, or null for the
// scalar form.
template <int Mode, bool White, bool Graph, Texels T>
SpanFn GatheredSpanFor(PixelVectorForm form) {
#if MORVEL_PIXEL_AVX2
    if (UsesAvx2(form)) return &Avx2::GatheredSpan<Mode, White, Graph, T>;
#endif
#if MORVEL_PIXEL_SSE2
    if (form != PixelVectorForm::Scalar) return &Sse2::GatheredSpan<Mode, White, Graph, T>;
#endif
    (void)form;
    return nullptr;
}

// The vertex-coloured writers' kernel over gathered 32-bit texels in the
// given form, or null for the scalar form.
template <int Mode, bool Graph, Texels T>
VertexSpanFn VertexSpanFor(PixelVectorForm form) {
#if MORVEL_PIXEL_AVX2
    if (form == PixelVectorForm::Avx2) return &Avx2::VertexSpan<Mode, Graph, T>;
#endif
#if MORVEL_PIXEL_SSE2
    if (form != PixelVectorForm::Scalar) return &Sse2::VertexSpan<Mode, Graph, T>;
#endif
    (void)form;
    return nullptr;
}

// The perspective writers' fetch in the given form, or null for the scalar
// form.
template <class S, bool Test, bool Write, bool Graph, bool Trans>
FetchFn PerspectiveFetchFor(PixelVectorForm form) {
#if MORVEL_PIXEL_AVX2
    if (UsesAvx2(form)) return &Avx2::PerspectiveFetch<S, Test, Write, Graph, Trans>;
#endif
#if MORVEL_PIXEL_SSE2
    if (form != PixelVectorForm::Scalar) return &Sse2::PerspectiveFetch<S, Test, Write, Graph, Trans>;
#endif
    (void)form;
    return nullptr;
}

}  // namespace PixelVectors
