// The unscaled image draw: one loop per combination of source kind, blend
// mode and settings, instantiated from the per-pixel kernel and chosen once
// per call.
#include <algorithm>
#include <cstring>

#include "graphics/draw_state.h"
#include "softrender/blend_kernel.h"
#include "softrender/blit_vector.h"
#include "softrender/draw_loops.h"
#include "softrender/memimg_draw.h"

namespace {

using namespace DrawLoops;
using BlendKernel::Form;

// Everything one clipped draw needs: dst, src and graph already point at the first pixel of the
// clipped rectangle, and width and height are the clipped size.
struct BlitJob {
    uint8_t* dst;
    ptrdiff_t dstPitch;
    const uint8_t* src;
    ptrdiff_t srcPitch;
    const uint8_t* graph;  // null without blend graph
    ptrdiff_t graphPitch;
    const uint8_t* palette;
    int width, height;
    uint32_t transColor;
    BlendKernel::BlendSetup k;
};

// Per-pixel loops: every pixel goes through StepPixel; the whole-row copy
// and the vector forms take what they can of each row first.
template <class S, int Mode, bool White, bool Graph, bool Trans, Form F>
void BlitPixels(const BlitJob& j) {
    using D = typename S::D;
    using DstPx = Dst<D>;
    // A plain opaque copy needs no per-pixel work, so each row is a single memcpy.
    constexpr bool kRowCopy = Mode == 0 && White && !Graph && !S::kAlpha && !S::kPalette && !Trans;
    const BlitVector::VecSetup vec = BlitVector::MakeVecSetup(j.k, j.transColor);
    for (int y = 0; y < j.height; ++y) {
        uint8_t* dp = j.dst + y * j.dstPitch;
        const uint8_t* sp = j.src + y * j.srcPitch;
        const uint8_t* gp = Graph ? j.graph + y * j.graphPitch : nullptr;
        if constexpr (kRowCopy) {
            std::memcpy(dp, sp, static_cast<size_t>(j.width) * DstPx::kBytes);
            continue;
        }
        int x = 0;
        // The vector forms return how many leading pixels of the row they handled. The scalar loop
        // below finishes the rest, or the whole row when no form applies.
        if constexpr (BlitVector::HasVectorForm<S, Mode, White, Graph, Trans, F>()) {
            x = BlitVector::RunRow<S, Mode, Trans, F>(dp, sp, j.width, vec);
        } else if constexpr (BlitVector::HasVectorForm16<S, Mode, White, Graph, Trans, F>()) {
            x = BlitVector::RunRow16<Mode, Trans, F>(dp, sp, j.width, vec);
        }
        // The Texel gives the raw value, a transparency key and an alpha for the source kind.
        // StepPixel blends it into the loaded destination value, which is then stored back.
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
// opaque or translucent. Runs are clamped to the row, so a run code that
// does not match the image can never carry a draw outside it.
template <class S, int Mode, bool White, bool Graph>
void BlitRuns(const BlitJob& j, const uint8_t* code, size_t codeSize) {
    using D = typename S::D;
    using DstPx = Dst<D>;
    // Opaque runs can be copied as bytes only when source and destination pixels are the same size
    // and no palette, brightness, graph or non-zero mode applies.
    constexpr bool kRunCopy = Mode == 0 && White && !Graph && !S::kPalette && S::kBytes == DstPx::kBytes;
    size_t pos = 0;
    for (int y = 0; y < j.height; ++y) {
        uint8_t* dp = j.dst + y * j.dstPitch;
        const uint8_t* sp = j.src + y * j.srcPitch;
        const uint8_t* gp = Graph ? j.graph + y * j.graphPitch : nullptr;
        int x = 0;
        for (;;) {
            // A code that runs out ends the whole draw, leaving the rows below untouched.
            if (pos >= codeSize) return;
            const uint8_t byte = code[pos++];
            // Each code byte holds a kind in its top two bits and the count less one in its low
            // six bits: 0x45 is kind 1 over 6 pixels. Kind 3 ends the row.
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

}  // namespace

// Checks both images and the draw state, then clips the source rectangle placed at (x, y) to the
// draw area and the destination. It fills a BlitJob and dispatches once to the loop built for the
// source kind, mode, brightness, graph, transparency and pixel form.
void BlitMemImgAt(MEMIMG* dest, const MEMIMG* source, int x, int y, int transFlag, const MEMIMG* blendGraph) {
    if (!dest || !source || !IsMemImgValid(dest) || !IsMemImgValid(source)) return;
    const MemImgBase* db = dest->Base;
    const MemImgBase* sb = source->Base;
    if (sb->ImageFormat != db->ImageFormat || db->UsePalette || db->UseAlpha) return;
    if (sb->UsePalette && !sb->Palette) return;
    const DrawState& state = GetDrawState();
    const int mode = EffectiveMode(state.BlendMode, state.BlendParam);
    if (mode < 0) return;
    if (blendGraph && !IsUsableBlendGraph(blendGraph, source->Width, source->Height)) return;

    // Clip to the draw area, and the draw area to the destination.
    const RECT bounds = Intersect(state.DrawArea, RECT{0, 0, dest->Width, dest->Height});
    // The edges are computed in 64 bits so that x + Width cannot overflow. Example: x -5, a source
    // 20 wide and a draw area starting at 0 give left 0, right 15, w 15 and lx 5, so the source is
    // read from column 5.
    const int64_t left = x > bounds.left ? x : bounds.left;
    const int64_t top = y > bounds.top ? y : bounds.top;
    const int64_t right = std::min<int64_t>(int64_t{x} + source->Width, bounds.right);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + source->Height, bounds.bottom);
    if (right <= left || bottom <= top) return;
    const int w = static_cast<int>(right - left), h = static_cast<int>(bottom - top);
    const int lx = static_cast<int>(left - x), ty = static_cast<int>(top - y);

    const int sBytes = MemImgBytesPerPixel(sb), dBytes = MemImgBytesPerPixel(db);
    BlitJob j;
    j.dstPitch = db->Pitch;
    j.srcPitch = sb->Pitch;
    j.dst = dest->Pixels + top * j.dstPitch + left * dBytes;
    j.src = source->Pixels + ty * j.srcPitch + static_cast<ptrdiff_t>(lx) * sBytes;
    j.graph = nullptr;
    j.graphPitch = 0;
    // The graph is indexed like the source but holds one byte per pixel, so it shifts by lx bytes
    // and ty rows.
    if (blendGraph) {
        j.graphPitch = blendGraph->Base->Pitch;
        j.graph = blendGraph->Pixels + ty * j.graphPitch + lx;
    }
    j.palette = sb->Palette;
    j.width = w;
    j.height = h;
    j.transColor = sb->TransColor;
    j.k = BlendKernel::MakeBlendSetup(state.BlendParam, state.DrawBright);

    // The run code describes the whole base image: only an unclipped draw of
    // a view that is the whole image may walk it.
    const bool runCode = transFlag == 1 && sb->RunCodeValid && sb->RunCode && w == source->Width &&
                         h == source->Height && source->Pixels == sb->Pixels && sb->Width == source->Width &&
                         sb->Height == source->Height;
    // The run-code walk reads at most this many bytes of the code.
    const size_t codeSize = static_cast<size_t>(sb->Width + 5) * static_cast<size_t>(sb->Height);
    const bool white = BlendKernel::IsWhite(state.DrawBright);
    const uint32_t param = j.k.Param;

    // Each With call turns a runtime value into a compile-time one, so exactly one instantiation
    // runs. The run-code branch is taken before the transparency flag is looked at, because
    // transFlag 1 is already part of runCode.
    WithSourceKind(sb, [&](auto kind) {
        using S = decltype(kind);
        WithMode(mode, [&](auto m) {
            constexpr int M = decltype(m)::value;
            WithBool(white, [&](auto wh) {
                WithBool(blendGraph != nullptr, [&](auto gr) {
                    constexpr bool W = decltype(wh)::value, G = decltype(gr)::value;
                    if (runCode) {
                        BlitRuns<S, M, W, G>(j, sb->RunCode, codeSize);
                        return;
                    }
                    constexpr bool kPlain = W && !G && !S::kAlpha;
                    WithBool(transFlag != 0, [&](auto tr) {
                        constexpr bool T = decltype(tr)::value;
                        // Mode 1 with a plain source picks a special form. Parameter 128 uses
                        // Halve, and other parameters on 16-bit sources use Lerp6. Everything else
                        // falls to General.
                        if constexpr (M == 1 && kPlain) {
                            if (param == 128) {
                                BlitPixels<S, M, W, G, T, Form::Halve>(j);
                                return;
                            }
                            if constexpr (!S::k32) {
                                BlitPixels<S, M, W, G, T, Form::Lerp6>(j);
                                return;
                            }
                        }
                        BlitPixels<S, M, W, G, T, Form::General>(j);
                    });
                });
            });
        });
    });
}
