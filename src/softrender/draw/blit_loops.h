// The unscaled draw's loops: one per combination of source kind, blend mode
// and settings, instantiated from the per-pixel kernel. Only the mode files
// include this; the draw reaches the loops through ModeLoops.
#pragma once
#include <cstring>

#include "softrender/draw/mode_loops.h"
#include "softrender/kernels/blend_kernel.h"
#include "softrender/kernels/draw_loops.h"
#include "softrender/kernels/image_jobs.h"
#include "softrender/kernels/pixel_vector.h"

namespace BlitLoops {

using namespace DrawLoops;
using BlendKernel::Form;

// Per-pixel loops: every pixel goes through StepPixel, unless the job's
// vector form draws the whole job (32-bit sources) or the whole vectors of
// each row (16-bit forms); the whole-row copy stays a row copy.
template <class S, int Mode, bool White, bool Graph, bool Trans, Form F>
void BlitPixels(const BlitJob& job) {
    if (PixelVectors::BlitLoop<S, Mode, White, Graph, Trans, F>(job)) return;
    // A private copy: stores through the destination's byte pointers could
    // alias the caller's record, which would force a reload per pixel.
    const BlitJob j = job;
    using D = typename S::D;
    using DstPx = Dst<D>;
    constexpr bool kRowCopy =
        Mode == BlendKernel::kCopy && White && !Graph && !S::kAlpha && !S::kPalette && !Trans;
    for (int y = 0; y < j.height; ++y) {
        uint8_t* dp = j.dst + y * j.dstPitch;
        const uint8_t* sp = j.src + y * j.srcPitch;
        const uint8_t* gp = Graph ? j.graph + y * j.graphPitch : nullptr;
        if constexpr (kRowCopy) {
            std::memcpy(dp, sp, static_cast<size_t>(j.width) * DstPx::kBytes);
            continue;
        }
        int x = PixelVectors::Plain16Row<S, Mode, White, Graph, Trans, F>(j.vectors, dp, sp, j.width,
                                                                          j.transColor);
        for (; x < j.width; ++x) {
            const Texel t = S::Read(sp + x * S::kBytes, j.palette);
            uint32_t d = DstPx::Load(dp + x * DstPx::kBytes);
            BlendKernel::StepPixel<D, Mode, White, Graph, S::kAlpha, Trans, F>(
                t.raw, t.key, t.alpha, Graph ? gp[x] : 0, j.transColor, d, j.k);
            DstPx::Store(dp + x * DstPx::kBytes, d);
        }
    }
}

// Run-code loops: the source's run code decides which pixels are skipped,
// opaque or translucent. Runs are clamped to the row, so a run code
// that does not match the image can never carry a draw outside it.
template <class S, int Mode, bool White, bool Graph>
void BlitRuns(const BlitJob& job) {
    const BlitJob j = job;  // private, as in BlitPixels
    using D = typename S::D;
    using DstPx = Dst<D>;
    constexpr bool kRunCopy =
        Mode == BlendKernel::kCopy && White && !Graph && !S::kPalette && S::kBytes == DstPx::kBytes;
    const uint8_t* code = j.runCode;
    size_t pos = 0;
    for (int y = 0; y < j.height; ++y) {
        uint8_t* dp = j.dst + y * j.dstPitch;
        const uint8_t* sp = j.src + y * j.srcPitch;
        const uint8_t* gp = Graph ? j.graph + y * j.graphPitch : nullptr;
        int x = 0;
        for (;;) {
            if (pos >= j.runCodeSize) return;
            const uint8_t byte = code[pos++];
            const int kind = byte >> 6;
            if (kind == 3) break;
            int count = (byte & 0x3F) + 1;
            if (count > j.width - x) count = j.width - x;
            if (kind == 1 && kRunCopy) {
                std::memcpy(dp + x * DstPx::kBytes, sp + x * S::kBytes,
                            static_cast<size_t>(count) * DstPx::kBytes);
            } else if (kind != 0) {
                for (int i = x; i < x + count; ++i) {
                    const Texel t = S::Read(sp + i * S::kBytes, j.palette);
                    uint32_t d = DstPx::Load(dp + i * DstPx::kBytes);
                    const uint32_t g = Graph ? gp[i] : 0;
                    if (kind == 2)
                        BlendKernel::StepRunPixel<D, Mode, White, Graph, S::kAlpha, true>(t.raw, t.alpha, g,
                                                                                          d, j.k);
                    else
                        BlendKernel::StepRunPixel<D, Mode, White, Graph, S::kAlpha, false>(t.raw, t.alpha, g,
                                                                                           d, j.k);
                    DstPx::Store(dp + i * DstPx::kBytes, d);
                }
            }
            x += count;
        }
    }
}

}  // namespace BlitLoops

// Picks the loop for the job's source kind and settings.
template <int Mode>
void ModeLoops<Mode>::Blit(const BlitJob& j) {
    using namespace BlitLoops;
    WithSourceSettings(j.source, j.white, j.graph != nullptr, [&](auto kind, auto wh, auto gr) {
        using S = decltype(kind);
        constexpr bool W = decltype(wh)::value, G = decltype(gr)::value;
        if (j.runCode) {
            // The run code classes the texels as they class themselves (it
            // is built from them), and the vector loops class a group of
            // texels in an instruction or two, faster than runs decode: they
            // draw 32-bit sources per pixel, in the run-code loops' forms.
            if (PixelVectors::BlitLoop<S, Mode, W, G, true, Form::General>(j)) return;
            BlitRuns<S, Mode, W, G>(j);
            return;
        }
        constexpr bool kPlain = W && !G && !S::kAlpha;
        WithBool(j.trans, [&](auto tr) {
            constexpr bool T = decltype(tr)::value;
            if constexpr (Mode == BlendKernel::kBlend && kPlain) {
                if (j.k.Param == 128) {
                    BlitPixels<S, Mode, W, G, T, Form::Halve>(j);
                    return;
                }
                if constexpr (!S::k32) {
                    BlitPixels<S, Mode, W, G, T, Form::Lerp6>(j);
                    return;
                }
            }
            BlitPixels<S, Mode, W, G, T, Form::General>(j);
        });
    });
}
