// The unscaled image draw: refusals, clipping and the per-draw values; the
// loops themselves are instantiated per blend mode (blit_loops.h).
#include <algorithm>

#include "softrender/draw/memimg_draw.h"
#include "softrender/draw/mode_loops.h"
#include "softrender/kernels/draw_loops.h"
#include "softrender/kernels/image_jobs.h"

using namespace DrawLoops;

// Draws source unclipped at x, y onto dest in the context's blend mode; each refusal returns
// without drawing. Any non-zero transFlag sets the job's transparency flag, and only the value 1
// also allows the run-code path below.
void BlitMemImgAt(const MemImgDrawContext& context, MEMIMG* dest, const MEMIMG* source, int x, int y,
                  int transFlag) {
    if (!dest || !source || !IsMemImgValid(dest) || !IsMemImgValid(source)) return;
    const MemImgBase* db = dest->Base;
    const MemImgBase* sb = source->Base;
    // Source and destination must share a pixel format, and the destination may have neither a
    // palette nor alpha.
    if (sb->ImageFormat != db->ImageFormat || db->UsePalette || db->UseAlpha) return;
    if (sb->UsePalette && !sb->Palette) return;
    // A negative effective mode returns before any pixel is touched.
    const int mode = EffectiveMode(context.BlendMode, context.BlendParam);
    if (mode < 0) return;
    const MEMIMG* blendGraph = context.BlendGraph;
    if (blendGraph && !IsUsableBlendGraph(blendGraph, source->Width, source->Height)) return;

    // Clip to the draw area, and the draw area to the destination.
    const RECT bounds = Intersect(context.DrawArea, RECT{0, 0, dest->Width, dest->Height});
    // Edges are worked out in 64 bits so that x plus the width cannot overflow. Example: x = -10,
    // width 30 and bounds 0 to 20 give left 0, right 20, w 20, and lx 10 skipped source columns.
    const int64_t left = x > bounds.left ? x : bounds.left;
    const int64_t top = y > bounds.top ? y : bounds.top;
    const int64_t right = std::min<int64_t>(int64_t{x} + source->Width, bounds.right);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + source->Height, bounds.bottom);
    if (right <= left || bottom <= top) return;
    const int w = static_cast<int>(right - left), h = static_cast<int>(bottom - top);
    // lx and ty locate the clipped corner inside the source and the blend graph.
    const int lx = static_cast<int>(left - x), ty = static_cast<int>(top - y);

    const int sBytes = MemImgBytesPerPixel(sb), dBytes = MemImgBytesPerPixel(db);
    BlitJob j;
    j.dstPitch = db->Pitch;
    j.srcPitch = sb->Pitch;
    j.dst = dest->Pixels + top * j.dstPitch + left * dBytes;
    j.src = source->Pixels + ty * j.srcPitch + static_cast<ptrdiff_t>(lx) * sBytes;
    j.graph = nullptr;
    j.graphPitch = 0;
    if (blendGraph) {
        j.graphPitch = blendGraph->Base->Pitch;
        // The graph is addressed at one byte per pixel, so lx is not scaled by a pixel size.
        j.graph = blendGraph->Pixels + ty * j.graphPitch + lx;
    }
    j.palette = sb->Palette;
    j.width = w;
    j.height = h;
    j.transColor = sb->TransColor;
    j.k = BlendKernel::MakeBlendSetup(context.BlendParam, context.DrawBright,
                                      context.BlendGraphBorder->Opacity);
    j.source = sb;
    j.white = BlendKernel::IsWhite(context.DrawBright);
    j.trans = transFlag != 0;
    j.vectors = ActivePixelVectorForm();

    // The run code describes the whole base image: only an unclipped draw of
    // a view that is the whole image may walk it.
    const bool runCode = transFlag == 1 && sb->RunCodeValid && sb->RunCode && w == source->Width &&
                         h == source->Height && source->Pixels == sb->Pixels && sb->Width == source->Width &&
                         sb->Height == source->Height;
    j.runCode = runCode ? sb->RunCode : nullptr;
    // The size of the whole base image's code. The run-code loop stops once its read position
    // reaches this size.
    j.runCodeSize = static_cast<size_t>(sb->Width + 5) * static_cast<size_t>(sb->Height);

    // WithMode turns the runtime mode into a compile-time constant, which picks the ModeLoops
    // instantiation.
    WithMode(mode, [&](auto m) { ModeLoops<decltype(m)::value>::Blit(j); });
}
