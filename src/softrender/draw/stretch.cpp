// The stretched and mirrored image draw: nearest-pixel sampling with 16.16
// stepping. The columns are stepped into a table once per stripe of up to
// kStripe columns (kept on the stack, so the draw is re-entrant), and the
// loops run over every row of a stripe before the next.
#include <algorithm>

#include "softrender/draw/memimg_draw.h"
#include "softrender/draw/mode_loops.h"
#include "softrender/kernels/draw_loops.h"
#include "softrender/kernels/image_jobs.h"

namespace {

using namespace DrawLoops;

// Sizes the 16.16 stepping holds.
constexpr int64_t kMaxDestExtent = 32767;
// With kMaxDestExtent this bounds the 16.16 ratios below: 32767 << 16 = 2147418112 still fits in
// 32 bits, so the uint32_t cast of width << 16 loses nothing.
constexpr int kMaxSourceExtent = 65535;
// Columns stepped at a time: a whole row of most screens, 8 KiB of tables.
constexpr int kStripe = 1024;

}  // namespace

// Draws source scaled into rect of dest by nearest-pixel sampling. The draw is refused on a format
// mismatch, a palette or alpha destination, a palette source without its palette, oversized
// extents, an unusable blend graph or a mode EffectiveMode rejects.
void DrawMemImgStretch(const MemImgDrawContext& context, MEMIMG* dest, const MEMIMG* source, const RECT* rect,
                       int transFlag) {
    if (!rect || !IsMemImgValid(dest) || !IsMemImgValid(source)) return;
    const MemImgBase* db = dest->Base;
    const MemImgBase* sb = source->Base;
    if (sb->ImageFormat != db->ImageFormat || db->UsePalette || db->UseAlpha) return;
    if (sb->UsePalette && !sb->Palette) return;

    // A reversed edge pair means mirroring: rect {10, 0, 2, 5} mirrors horizontally, giving left
    // 2, right 10 and width 8.
    const bool mirrorX = rect->left > rect->right, mirrorY = rect->top > rect->bottom;
    const int64_t left = mirrorX ? rect->right : rect->left, right = mirrorX ? rect->left : rect->right;
    const int64_t top = mirrorY ? rect->bottom : rect->top, bottom = mirrorY ? rect->top : rect->bottom;
    const int64_t width = right - left, height = bottom - top;
    if (width == 0 || height == 0) return;
    // An unscaled, unmirrored rect needs no stepping, so the plain blit draws it; the extent
    // limits below apply only to scaled draws.
    if (width == source->Width && height == source->Height && !mirrorX && !mirrorY) {
        BlitMemImgAt(context, dest, source, static_cast<int>(left), static_cast<int>(top), transFlag);
        return;
    }
    if (width > kMaxDestExtent || height > kMaxDestExtent || source->Width <= 0 || source->Height <= 0 ||
        source->Width > kMaxSourceExtent || source->Height > kMaxSourceExtent)
        return;
    const MEMIMG* blendGraph = context.BlendGraph;
    if (blendGraph && !IsUsableBlendGraph(blendGraph, source->Width, source->Height)) return;
    const int mode = EffectiveMode(context.BlendMode, context.BlendParam);
    if (mode < 0) return;

    // Destination pixels per source pixel in 16.16: width 200 over a source 100 wide gives 200 <<
    // 16 / 100 = 131072, which is 2.0.
    const uint32_t ratioX = static_cast<uint32_t>(width << 16) / static_cast<uint32_t>(source->Width);
    const uint32_t ratioY = static_cast<uint32_t>(height << 16) / static_cast<uint32_t>(source->Height);
    // Clipped to both the context's draw area and dest; a rect wholly outside either ends the
    // draw.
    const RECT bounds = Intersect(context.DrawArea, RECT{0, 0, dest->Width, dest->Height});
    const int64_t cl = std::max<int64_t>(left, bounds.left), ct = std::max<int64_t>(top, bounds.top);
    const int64_t cr = std::min<int64_t>(right, bounds.right), cb = std::min<int64_t>(bottom, bounds.bottom);
    if (cr <= cl || cb <= ct) return;

    const bool white = BlendKernel::IsWhite(context.DrawBright);
    const bool plain = white && !blendGraph && !sb->UseAlpha;
    // The plain copy and the plain full-strength subtraction step tightly.
    const bool tight =
        plain && (mode == BlendKernel::kCopy ||
                  (mode == BlendKernel::kSub && std::clamp(context.BlendParam, 0, 255) == 255));
    // The stepper is given cl - left, the destination columns clipped off the left edge, so its
    // first index belongs to the first drawn column. It is never reset, so each stripe carries on
    // where the last one stopped.
    SourceStepper columnStepper(ratioX, static_cast<int>(cl - left), tight, source->Width, mirrorX);

    const int dBytes = MemImgBytesPerPixel(db), sBytes = MemImgBytesPerPixel(sb);
    // One stripe of source column indices and of their byte offsets (index * sBytes), on the stack
    // so concurrent draws never share them.
    int32_t columns[kStripe], columnBytes[kStripe];
    StretchJob j{.dst = nullptr,
                 .dstPitch = db->Pitch,
                 .src = source->Pixels,
                 .srcPitch = sb->Pitch,
                 .graph = blendGraph ? blendGraph->Pixels : nullptr,
                 .graphPitch = blendGraph ? blendGraph->Base->Pitch : 0,
                 .palette = sb->Palette,
                 .width = 0,
                 .height = static_cast<int>(cb - ct),
                 .columns = columns,
                 .columnBytes = columnBytes,
                 .rows = SourceStepper(ratioY, static_cast<int>(ct - top), tight, source->Height, mirrorY),
                 .transColor = sb->TransColor,
                 .k = BlendKernel::MakeBlendSetup(context.BlendParam, context.DrawBright,
                                                  context.BlendGraphBorder->Opacity),
                 .source = sb,
                 .white = white,
                 .trans = transFlag != 0,
                 .vectors = ActivePixelVectorForm()};
    // The width is split into stripes: 2500 columns give 1024, 1024 and 452. Each loop takes its
    // own copy of j.rows, so every stripe steps the rows again from ct.
    for (int64_t x = cl; x < cr; x += kStripe) {
        j.width = static_cast<int>(std::min<int64_t>(kStripe, cr - x));
        for (int c = 0; c < j.width; ++c) {
            columns[c] = columnStepper.Next();
            columnBytes[c] = columns[c] * sBytes;
        }
        // Row ct and column x of dest, the top-left pixel of this stripe.
        j.dst = dest->Pixels + ct * j.dstPitch + x * dBytes;
        // WithMode turns the runtime mode into a compile-time value, which selects that mode's
        // ModeLoops instantiation.
        WithMode(mode, [&](auto m) { ModeLoops<decltype(m)::value>::Stretch(j); });
    }
}
