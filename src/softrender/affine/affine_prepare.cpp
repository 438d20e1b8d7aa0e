/*
 * Validates a destination, an optional source and the context's blend graph, then fills an
 * AffinePlan that the affine drawers pass to RunAffinePlan. The destination's format sets the
 * depth. The source kind and flags select the leaf that runs. A null source yields a flat-colour
 * plan whose colour already carries the brightness. A false return means the caller must not draw.
 */
#include "softrender/affine/affine_prepare.h"

#include <algorithm>

namespace {

// 14.18 positions address at most 16384 texels per axis.
constexpr int kMaxSourceSide = 16383;

// True only when the image, its base and its pixels exist and both sides are positive.
bool Drawable(const MEMIMG* image) {
    return image != nullptr && image->Base != nullptr && image->Pixels != nullptr && image->Width > 0 &&
           image->Height > 0;
}

// The flat colour with the brightness applied to each channel or field; at 16
// bits only the low word is a pixel.
uint32_t PrepareFlatColour(uint32_t colour, bool depth16, const BlendKernel::BlendSetup& k) {
    // R5G6B5: the 5-bit red and blue fields index Bright rows 2 and 0, and the 6-bit green field
    // indexes row 1, so 0xF81F looks up red 31, green 0 and blue 31.
    if (depth16) {
        colour &= 0xFFFF;
        return uint32_t(k.Bright[2][colour >> 11]) << 11 | uint32_t(k.Bright[1][(colour >> 5) & 63]) << 5 |
               uint32_t(k.Bright[0][colour & 31]);
    }
    // The top byte passes through unchanged, and each 8-bit channel goes through its own Bright
    // row.
    return (colour & 0xFF000000) | uint32_t(k.Bright[2][(colour >> 16) & 255]) << 16 |
           uint32_t(k.Bright[1][(colour >> 8) & 255]) << 8 | uint32_t(k.Bright[0][colour & 255]);
}

}  // namespace

bool PrepareAffinePlan(const MemImgDrawContext& context, const MEMIMG* dest, const MEMIMG* src, int transFlag,
                       uint32_t flatColour, AffinePlan* plan) {
    if (!Drawable(dest)) return false;
    const MemImgBase& db = *dest->Base;
    if (db.UsePalette || db.UseAlpha) return false;
    if (db.ImageFormat != MEMIMG_FORMAT_RGB565 && db.ImageFormat != MEMIMG_FORMAT_XRGB32) return false;

    plan->mode = DrawLoops::EffectiveMode(context.BlendMode, context.BlendParam);
    if (plan->mode < 0) return false;

    // The draw area, kept inside the destination whatever the context holds.
    AffineArea& area = plan->area;
    // Each edge is clamped in turn, so right and bottom never fall below left and top: a DrawArea
    // spanning -10..50 on a 40-wide destination gives 0..40.
    area.left = std::clamp<int>(context.DrawArea.left, 0, dest->Width);
    area.top = std::clamp<int>(context.DrawArea.top, 0, dest->Height);
    area.right = std::clamp<int>(context.DrawArea.right, area.left, dest->Width);
    area.bottom = std::clamp<int>(context.DrawArea.bottom, area.top, dest->Height);
    if (area.left == area.right || area.top == area.bottom) return false;

    plan->depth16 = db.ImageFormat == MEMIMG_FORMAT_RGB565;
    plan->white = BlendKernel::IsWhite(context.DrawBright);
    AffineDraw& draw = plan->draw;
    // Reset so that a flat plan leaves the source, palette, graph and limits zeroed.
    draw = AffineDraw{};
    draw.k = BlendKernel::MakeBlendSetup(context.BlendParam, context.DrawBright,
                                         context.BlendGraphBorder->Opacity);
    draw.dst = dest->Pixels;
    draw.dstPitch = db.Pitch;
    draw.vectors = ActivePixelVectorForm();

    if (src == nullptr) {
        plan->source = AffineSource::Flat;
        plan->graph = plan->alpha = plan->trans = false;
        draw.flatColour = PrepareFlatColour(flatColour, plan->depth16, draw.k);
        return true;
    }

    if (!Drawable(src) || src->Width > kMaxSourceSide || src->Height > kMaxSourceSide) return false;
    const MemImgBase& sb = *src->Base;
    if (sb.ImageFormat != db.ImageFormat) return false;
    if (sb.UsePalette && sb.Palette == nullptr) return false;
    const MEMIMG* blendGraph = context.BlendGraph;
    // The leaves read the blend graph at the same texel position as the source, so the graph must
    // be at least as large as the source.
    if (blendGraph != nullptr &&
        (!Drawable(blendGraph) || blendGraph->Width < src->Width || blendGraph->Height < src->Height)) {
        return false;
    }
    plan->source = sb.UsePalette ? AffineSource::Palette : AffineSource::Direct;
    plan->graph = blendGraph != nullptr;
    plan->alpha = !sb.UsePalette && sb.UseAlpha;
    plan->trans = transFlag != 0;
    draw.src = src->Pixels;
    draw.srcPitch = sb.Pitch;
    draw.palette = sb.Palette;
    draw.transColor = sb.TransColor;
    // A column is in range exactly when u is below Width shifted into fixed point, and the side
    // limit keeps that shift representable.
    draw.limitU = uint32_t(src->Width) << kAffineFracBits;
    draw.limitV = uint32_t(src->Height) << kAffineFracBits;
    if (plan->graph) {
        draw.graph = blendGraph->Pixels;
        draw.graphPitch = blendGraph->Base->Pitch;
    }
    return true;
}
