// What the single-colour primitives (rectangle, line, circle) share: the
// colour prepared once per draw and one blend operation per mode and depth,
// applied to a pixel in place.
#pragma once
#include <cstdint>

#include "softrender/draw/draw_context.h"
#include "softrender/kernels/blend_kernel.h"
#include "softrender/kernels/draw_loops.h"

namespace ColourDraw {

// Blends the prepared colour into the pixel at p. At 16 bits only the colour
// word is touched, so the alpha byte of a 4-byte pixel stays as it was.
template <class D, int Mode>
struct Plot {
    uint32_t colour;
    BlendKernel::BlendSetup k;
    void operator()(uint8_t* p) const {
        using Px = DrawLoops::Dst<D>;
        Px::Store(
            p, BlendKernel::BlendPixel<D, Mode, true, BlendKernel::Cov::None>(colour, 0, 0, Px::Load(p), k));
    }
};

// Scales a colour by the draw brightness with a shift by 8 per channel.
inline uint32_t ScaleColour(uint32_t colour, uint32_t bright, bool depth32) {
    if (BlendKernel::IsWhite(bright)) return colour;
    const uint32_t bb = bright & 0xFF, bg = (bright >> 8) & 0xFF, br = (bright >> 16) & 0xFF;
    if (depth32) {
        return (colour & 0xFF000000) | (((colour >> 16 & 0xFF) * br) >> 8) << 16 |
               (((colour >> 8 & 0xFF) * bg) >> 8) << 8 | ((colour & 0xFF) * bb) >> 8;
    }
    return (((colour >> 11 & 0x1F) * br) >> 8) << 11 | (((colour >> 5 & 0x3F) * bg) >> 8) << 5 |
           ((colour & 0x1F) * bb) >> 8;
}

// Calls f(plot) with the Plot for dest's depth and the context's blend mode,
// or does nothing for a mode or format that is not drawn. The caller refuses
// palette destinations first.
template <class F>
void WithPlot(const MemImgDrawContext& context, const MEMIMG* dest, uint32_t colour, F&& f) {
    const int mode = DrawLoops::EffectiveMode(context.BlendMode, context.BlendParam);
    const int format = dest->Base->ImageFormat;
    if (mode < 0 || (format != MEMIMG_FORMAT_XRGB32 && format != MEMIMG_FORMAT_RGB565)) return;
    const bool d32 = format == MEMIMG_FORMAT_XRGB32;
    const uint32_t scaled = ScaleColour(d32 ? colour : colour & 0xFFFF, context.DrawBright, d32);
    const BlendKernel::BlendSetup k =
        BlendKernel::MakeBlendSetup(context.BlendParam, 0xFFFFFF, context.BlendGraphBorder->Opacity);
    DrawLoops::WithMode(mode, [&](auto m) {
        constexpr int M = decltype(m)::value;
        if (d32)
            f(Plot<BlendKernel::Depth32, M>{scaled, k});
        else
            f(Plot<BlendKernel::Depth16, M>{scaled, k});
    });
}

// The draw area held inside the destination view.
inline RECT DrawBounds(const MemImgDrawContext& context, const MEMIMG* dest) {
    return DrawLoops::Intersect(context.DrawArea, RECT{0, 0, dest->Width, dest->Height});
}

}  // namespace ColourDraw
