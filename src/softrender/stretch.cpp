// The stretched and mirrored image draw: nearest-pixel sampling with 16.16
// stepping. The stepping is run once per call into a column table and a row
// table, so every loop reads its source through indices that are checked to
// lie inside the source, and the per-pixel loops stay as plain as the
// unscaled ones.
#include <algorithm>
#include <cstring>

#include "graphics/draw_state.h"
#include "softrender/blend_kernel.h"
#include "softrender/blit_vector.h"
#include "softrender/draw_loops.h"
#include "softrender/memimg_draw.h"

namespace {

using namespace DrawLoops;

// Sizes the 16.16 stepping holds.
constexpr int64_t kMaxDestExtent = 32767;
constexpr int kMaxSourceExtent = 65535;

// Per-call tables; the renderer runs on the main thread only.
int32_t g_columns[kMaxDestExtent];      // source column of each drawn column
int32_t g_rows[kMaxDestExtent];         // source row of each drawn row
int32_t g_columnBytes[kMaxDestExtent];  // byte offset of each drawn column's source pixel in its row

// Fills out[0..count) with the source index shown by each drawn column (or
// row), counted from the source's start edge, by the accumulator rules: a
// step that leaves the accumulator above zero keeps the source index;
// otherwise the index advances until the accumulator is above zero (general
// stepping) or not below zero (tight stepping).
void StepIndices(uint32_t ratio, int offset, int count, bool tight, int sourceExtent, bool mirrored,
                 int32_t* out) {
    const uint32_t scaled = static_cast<uint32_t>(offset) << 16;
    int32_t index = static_cast<int32_t>(scaled / ratio);
    int32_t acc = static_cast<int32_t>(ratio - scaled % ratio);
    for (int k = 0; k < count; ++k) {
        const int32_t clamped = std::min(index, sourceExtent - 1);
        out[k] = mirrored ? sourceExtent - 1 - clamped : clamped;
        acc -= 0x10000;
        if (acc <= 0) {
            do {
                ++index;
                acc += static_cast<int32_t>(ratio);
            } while (tight ? acc < 0 : acc <= 0);
        }
    }
}

struct StretchJob {
    uint8_t* dst;
    ptrdiff_t dstPitch;
    const uint8_t* src;
    ptrdiff_t srcPitch;
    const uint8_t* graph;
    ptrdiff_t graphPitch;
    const uint8_t* palette;
    int width, height;
    uint32_t transColor;
    BlendKernel::BlendSetup k;
};

template <class S, int Mode, bool White, bool Graph, bool Trans>
void StretchPixels(const StretchJob& j) {
    using D = typename S::D;
    using DstPx = Dst<D>;
    using BlendKernel::Form;
    constexpr bool kPlainCopy = Mode == 0 && White && !Graph && !S::kAlpha && !S::kPalette && !Trans;
    constexpr bool kVector = BlitVector::HasVectorForm<S, Mode, White, Graph, Trans, Form::General>();
    const BlitVector::VecSetup vec = BlitVector::MakeVecSetup(j.k, j.transColor);
    for (int x = 0; x < j.width; ++x) g_columnBytes[x] = g_columns[x] * S::kBytes;
    for (int r = 0; r < j.height; ++r) {
        uint8_t* dp = j.dst + r * j.dstPitch;
        if (kPlainCopy && r > 0 && g_rows[r] == g_rows[r - 1]) {
            // A plain copy of the same source row writes the same pixels again.
            std::memcpy(dp, dp - j.dstPitch, static_cast<size_t>(j.width) * DstPx::kBytes);
            continue;
        }
        const uint8_t* sRow = j.src + g_rows[r] * j.srcPitch;
        const uint8_t* gRow = Graph ? j.graph + g_rows[r] * j.graphPitch : nullptr;
        int x = 0;
        if constexpr (kPlainCopy) {
            for (; x < j.width; ++x)
                DstPx::Store(dp + x * DstPx::kBytes,
                             Source<D, false, false>::Read(sRow + g_columnBytes[x], nullptr).raw);
            continue;
        }
        if constexpr (kVector)
            x = BlitVector::RunSampledRow<S, Mode, Trans, Form::General>(dp, sRow, g_columnBytes, j.width,
                                                                         vec);
        for (; x < j.width; ++x) {
            const int32_t sx = g_columns[x];
            const Texel t = S::Read(sRow + g_columnBytes[x], j.palette);
            uint32_t d = DstPx::Load(dp + x * DstPx::kBytes);
            BlendKernel::StepPixel<D, Mode, White, Graph, S::kAlpha, Trans>(
                t.raw, t.key, t.alpha, Graph ? gRow[sx] : 0, j.transColor, d, j.k);
            DstPx::Store(dp + x * DstPx::kBytes, d);
        }
    }
}

}  // namespace

void DrawMemImgStretch(MEMIMG* dest, const MEMIMG* source, const RECT* rect, int transFlag,
                       const MEMIMG* blendGraph) {
    if (!rect || !IsMemImgValid(dest) || !IsMemImgValid(source)) return;
    const MemImgBase* db = dest->Base;
    const MemImgBase* sb = source->Base;
    if (sb->ImageFormat != db->ImageFormat || db->UsePalette || db->UseAlpha) return;
    if (sb->UsePalette && !sb->Palette) return;

    const bool mirrorX = rect->left > rect->right, mirrorY = rect->top > rect->bottom;
    const int64_t left = mirrorX ? rect->right : rect->left, right = mirrorX ? rect->left : rect->right;
    const int64_t top = mirrorY ? rect->bottom : rect->top, bottom = mirrorY ? rect->top : rect->bottom;
    const int64_t width = right - left, height = bottom - top;
    if (width == 0 || height == 0) return;
    if (width == source->Width && height == source->Height && !mirrorX && !mirrorY) {
        BlitMemImgAt(dest, source, static_cast<int>(left), static_cast<int>(top), transFlag, blendGraph);
        return;
    }
    if (width > kMaxDestExtent || height > kMaxDestExtent || source->Width <= 0 || source->Height <= 0 ||
        source->Width > kMaxSourceExtent || source->Height > kMaxSourceExtent)
        return;
    if (blendGraph && !IsUsableBlendGraph(blendGraph, source->Width, source->Height)) return;
    const DrawState& state = GetDrawState();
    const int mode = EffectiveMode(state.BlendMode, state.BlendParam);
    if (mode < 0) return;

    const uint32_t ratioX = static_cast<uint32_t>(width << 16) / static_cast<uint32_t>(source->Width);
    const uint32_t ratioY = static_cast<uint32_t>(height << 16) / static_cast<uint32_t>(source->Height);
    const RECT bounds = Intersect(state.DrawArea, RECT{0, 0, dest->Width, dest->Height});
    const int64_t cl = std::max<int64_t>(left, bounds.left), ct = std::max<int64_t>(top, bounds.top);
    const int64_t cr = std::min<int64_t>(right, bounds.right), cb = std::min<int64_t>(bottom, bounds.bottom);
    if (cr <= cl || cb <= ct) return;

    const bool white = BlendKernel::IsWhite(state.DrawBright);
    const bool plain = white && !blendGraph && !sb->UseAlpha;
    // The plain copy and the plain full-strength subtraction step tightly.
    const bool tight = plain && (mode == 0 || (mode == 3 && std::clamp(state.BlendParam, 0, 255) == 255));
    StepIndices(ratioX, static_cast<int>(cl - left), static_cast<int>(cr - cl), tight, source->Width, mirrorX,
                g_columns);
    StepIndices(ratioY, static_cast<int>(ct - top), static_cast<int>(cb - ct), tight, source->Height, mirrorY,
                g_rows);

    StretchJob j;
    j.dstPitch = db->Pitch;
    j.dst = dest->Pixels + ct * j.dstPitch + cl * MemImgBytesPerPixel(db);
    j.srcPitch = sb->Pitch;
    j.src = source->Pixels;
    j.graph = blendGraph ? blendGraph->Pixels : nullptr;
    j.graphPitch = blendGraph ? blendGraph->Base->Pitch : 0;
    j.palette = sb->Palette;
    j.width = static_cast<int>(cr - cl);
    j.height = static_cast<int>(cb - ct);
    j.transColor = sb->TransColor;
    j.k = BlendKernel::MakeBlendSetup(state.BlendParam, state.DrawBright);

    WithSourceKind(sb, [&](auto kind) {
        using S = decltype(kind);
        WithMode(mode, [&](auto m) {
            WithBool(white, [&](auto wh) {
                WithBool(blendGraph != nullptr, [&](auto gr) {
                    WithBool(transFlag != 0, [&](auto tr) {
                        StretchPixels<S, decltype(m)::value, decltype(wh)::value, decltype(gr)::value,
                                      decltype(tr)::value>(j);
                    });
                });
            });
        });
    });
}
