// The stretched draw's loops, one per combination of source kind, blend mode
// and settings. Every loop reads its source through the stripe's column
// indices and the row stepper, which the draw has checked to stay inside the
// source, so they are as plain as the unscaled ones. Only the mode files
// include this; the draw reaches the loops through ModeLoops.
#pragma once
#include <cstring>

#include "softrender/draw/mode_loops.h"
#include "softrender/kernels/blend_kernel.h"
#include "softrender/kernels/draw_loops.h"
#include "softrender/kernels/image_jobs.h"
#include "softrender/kernels/pixel_vector.h"

namespace StretchLoops {

using namespace DrawLoops;

template <class S, int Mode, bool White, bool Graph, bool Trans>
void StretchPixels(const StretchJob& job) {
    // A private copy: stores through the destination's byte pointers could
    // alias the caller's record, which would force a reload per pixel.
    const StretchJob j = job;
    using D = typename S::D;
    using DstPx = Dst<D>;
    using BlendKernel::Form;
    constexpr bool kPlainCopy =
        Mode == BlendKernel::kCopy && White && !Graph && !S::kAlpha && !S::kPalette && !Trans;
    // 32-bit texels are gathered a chunk at a time for the vector kernel.
    PixelVectors::SpanFn span = nullptr;
    if constexpr (S::k32 && !kPlainCopy)
        span =
            PixelVectors::GatheredSpanFor<Mode, White, Graph, PixelVectors::TexelsOf<S, Trans>()>(j.vectors);
    PixelVectors::Gathered gathered;
    SourceStepper rows = j.rows;
    int32_t previousRow = -1;
    for (int r = 0; r < j.height; ++r) {
        const int32_t sy = rows.Next();
        uint8_t* dp = j.dst + r * j.dstPitch;
        if (kPlainCopy && sy == previousRow) {
            // A plain copy of the same source row writes the same pixels again.
            std::memcpy(dp, dp - j.dstPitch, static_cast<size_t>(j.width) * DstPx::kBytes);
            continue;
        }
        previousRow = sy;
        const uint8_t* sRow = j.src + sy * j.srcPitch;
        const uint8_t* gRow = Graph ? j.graph + sy * j.graphPitch : nullptr;
        int x = 0;
        if constexpr (kPlainCopy) {
            for (; x < j.width; ++x)
                DstPx::Store(dp + x * DstPx::kBytes,
                             Source<D, false, false>::Read(sRow + j.columnBytes[x], nullptr).raw);
            continue;
        }
        if (span) {
            for (; x < j.width; x += PixelVectors::kGatherChunk) {
                const int n = std::min(PixelVectors::kGatherChunk, j.width - x);
                for (int i = 0; i < n; ++i) {
                    const Texel t = S::Read(sRow + j.columnBytes[x + i], j.palette);
                    gathered.texels[i] = t.raw;
                    if constexpr (S::kPalette && Trans) gathered.mask[i] = t.key == j.transColor ? 0xFF : 0;
                    if constexpr (Graph) gathered.graph[i] = gRow[j.columns[x + i]];
                }
                span(gathered.Args(dp + 4 * x, n, j.k, j.transColor));
            }
            continue;
        }
        for (; x < j.width; ++x) {
            const int32_t sx = j.columns[x];
            const Texel t = S::Read(sRow + j.columnBytes[x], j.palette);
            uint32_t d = DstPx::Load(dp + x * DstPx::kBytes);
            BlendKernel::StepPixel<D, Mode, White, Graph, S::kAlpha, Trans>(
                t.raw, t.key, t.alpha, Graph ? gRow[sx] : 0, j.transColor, d, j.k);
            DstPx::Store(dp + x * DstPx::kBytes, d);
        }
    }
}

}  // namespace StretchLoops

// Picks the loop for the job's source kind and settings.
template <int Mode>
void ModeLoops<Mode>::Stretch(const StretchJob& j) {
    using namespace StretchLoops;
    WithSourceSettings(j.source, j.white, j.graph != nullptr, [&](auto kind, auto wh, auto gr) {
        WithBool(j.trans, [&](auto tr) {
            StretchPixels<decltype(kind), Mode, decltype(wh)::value, decltype(gr)::value,
                          decltype(tr)::value>(j);
        });
    });
}
