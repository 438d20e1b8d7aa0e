#include "softrender/triangle3d/triangle3d.h"

#include <algorithm>

#include "softrender/draw/memimg_transfer.h"
#include "softrender/kernels/draw_loops.h"
#include "softrender/triangle3d/triangle3d_clip.h"
#include "softrender/triangle3d/triangle3d_leaf.h"
#include "softrender/triangle3d/triangle3d_setup.h"
#include "softrender/triangle3d/triangle3d_writers.h"

namespace {

// Texel positions are worked out for textures of up to 2^14 texels a side.
constexpr int kMaxTextureSide = 16384;
// A cut's new vertex lies on its plane up to rounding, and rounding can leave
// it a hair outside, so a piece may be cut again; after this many nested cuts
// what is left beyond a plane is rounding, and the piece is drawn with its
// depth kept to the range.
constexpr int kMaxClipDepth = 4;
constexpr int kFallbackSide = 8;

// One call of DrawMemImgTriangle3D, shared by the pieces of a clipped
// triangle.
class Call {
public:
    Call(const MemImgDrawContext& context, MEMIMG* dest, MEMIMG* zImage, const MEMIMG* texture)
        : context_(context), dest_(dest), zImage_(zImage), texture_(texture) {}
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    void Draw(const MemImgVertex v[3], unsigned flags, int clipDepth);

private:
    void DrawUnclipped(const MemImgVertex v[3], unsigned flags);
    const MEMIMG* Texture() const;

    const MemImgDrawContext& context_;
    MEMIMG* dest_;
    MEMIMG* zImage_;
    const MEMIMG* texture_;
};

bool Drawable(const MEMIMG* image) {
    return image != nullptr && image->Magic == MEMIMG_MAGIC && image->Base != nullptr &&
           image->Pixels != nullptr && image->Width > 0 && image->Height > 0;
}

// The white of the destination's format, scaled by the brightness as filled
// rectangles scale their colour.
uint32_t FallbackColour(int format, uint32_t bright) {
    const uint32_t b = bright & 255, g = bright >> 8 & 255, r = bright >> 16 & 255;
    if (format == MEMIMG_FORMAT_XRGB32) {
        if (BlendKernel::IsWhite(bright)) return 0xFFFFFFFF;
        return 0xFF000000 | (255 * r >> 8) << 16 | (255 * g >> 8) << 8 | 255 * b >> 8;
    }
    if (BlendKernel::IsWhite(bright)) return 0xFFFF;
    return (31 * r >> 8) << 11 | (63 * g >> 8) << 5 | 31 * b >> 8;
}

// The blend mode a triangle really runs, or -1 when it draws nothing. Under
// vertex shading the parameter is not used. Under brightness shading a blend
// at p = 255 is the copy; a blend or add at p = 0, and a subtract at p = 0
// with a direct texture, draw nothing; a subtract of a palette texture at
// p = 0 still runs (it changes no colour but tests and writes depth).
int EffectiveMode(int mode, int param, bool vertexShading, bool palette) {
    using namespace BlendKernel;
    if (!IsDrawnMode(mode)) return -1;
    if (vertexShading) return mode;
    param = std::clamp(param, 0, 255);
    if (mode == kBlend && param == 255) return kCopy;
    if (param == 0 && (mode == kBlend || mode == kAdd || (mode == kSub && !palette))) return -1;
    return mode;
}

// The white texture of untextured triangles, kFallbackSide texels a side in
// the destination's format. Each thread keeps one over its own storage and
// refills it when the format or the brightness changes, so an untextured
// triangle allocates nothing.
class WhiteTexture {
public:
    const MEMIMG* For(int format, uint32_t bright) {
        if (format != format_) {
            image_ = MEMIMG{};
            format_ = -1;
            if (CreateMemImgOnBase(&image_, &base_, kFallbackSide, kFallbackSide, format, pixels_,
                                   sizeof pixels_) != 0)
                return nullptr;
            format_ = format;
            filled_ = false;
        }
        const uint32_t colour = FallbackColour(format, bright);
        if (!filled_ || colour != colour_) {
            FillMemImg(&image_, nullptr, colour);
            colour_ = colour;
            filled_ = true;
        }
        return &image_;
    }

private:
    MemImgBase base_{};
    MEMIMG image_{};
    alignas(16) uint8_t pixels_[kFallbackSide * kFallbackSide * 4]{};
    int format_ = -1;
    uint32_t colour_ = 0;
    bool filled_ = false;
};

const MEMIMG* Call::Texture() const {
    if (texture_ != nullptr) return texture_;
    thread_local WhiteTexture white;
    return white.For(dest_->Base->ImageFormat, context_.DrawBright);
}

void Call::Draw(const MemImgVertex v[3], unsigned flags, int clipDepth) {
    if (!(flags & TRIANGLE3D_ZCLIP)) {
        DrawUnclipped(v, flags);
        return;
    }
    const int outside = CountVerticesOutsideDepthRange(v);
    if (outside == 3) return;
    if (outside == 0) {
        DrawUnclipped(v, flags);
        return;
    }
    if (clipDepth >= kMaxClipDepth) {
        MemImgVertex kept[3] = {v[0], v[1], v[2]};
        for (MemImgVertex& p : kept) p.z = std::clamp(p.z, 0.0f, 1.0f);
        DrawUnclipped(kept, flags);
        return;
    }
    MemImgVertex polygon[kTri3DMaxClippedVertices];
    const int n = ClipTriangle3DToDepthRange(v, polygon);
    // The pieces are shaded by their vertex colours and, at every depth of
    // cutting, write depth as the caller asked for pieces.
    const unsigned pieceZWrite =
        (flags & TRIANGLE3D_PIECE_ZWRITE) ? TRIANGLE3D_ZWRITE | TRIANGLE3D_PIECE_ZWRITE : 0;
    const unsigned pieceFlags =
        (flags & TRIANGLE3D_TRANSPARENT) | pieceZWrite | TRIANGLE3D_VERTEX_COLOUR | TRIANGLE3D_ZCLIP;
    for (int k = 2; k < n; ++k) {
        // A fan: (Q0, Q1, Q2), then (Qk, Q0, Qk-1).
        const MemImgVertex piece[3] = {polygon[k == 2 ? 0 : k], polygon[k == 2 ? 1 : 0],
                                       polygon[k - (k == 2 ? 0 : 1)]};
        Draw(piece, pieceFlags, clipDepth + 1);
    }
}

void Call::DrawUnclipped(const MemImgVertex v[3], unsigned flags) {
    if (!Drawable(dest_)) return;
    const MemImgBase& db = *dest_->Base;
    if (db.UsePalette || db.UseAlpha) return;
    if (db.ImageFormat != MEMIMG_FORMAT_RGB565 && db.ImageFormat != MEMIMG_FORMAT_XRGB32) return;
    if (zImage_ != nullptr) {
        if (!Drawable(zImage_) || zImage_->Base->ImageFormat != MEMIMG_FORMAT_Z16) return;
        if (zImage_->Width != dest_->Width || zImage_->Height != dest_->Height) return;
    }
    const MEMIMG* texture = Texture();
    if (!Drawable(texture) || texture->Width > kMaxTextureSide || texture->Height > kMaxTextureSide) return;
    const MemImgBase& tb = *texture->Base;
    if (tb.ImageFormat != db.ImageFormat) return;
    if (tb.UsePalette && tb.Palette == nullptr) return;
    const MEMIMG* graph = context_.BlendGraph;
    if (graph != nullptr && !DrawLoops::IsUsableBlendGraph(graph, texture->Width, texture->Height)) return;

    const bool vertexShading = (flags & TRIANGLE3D_VERTEX_COLOUR) != 0;
    const int mode =
        EffectiveMode(context_.BlendMode, context_.BlendParam, vertexShading, tb.UsePalette != 0);
    if (mode < 0) return;

    // The draw area, kept inside the destination whatever the context holds.
    Triangle3DArea area;
    area.left = std::clamp<int>(context_.DrawArea.left, 0, dest_->Width);
    area.top = std::clamp<int>(context_.DrawArea.top, 0, dest_->Height);
    area.right = std::clamp<int>(context_.DrawArea.right, area.left, dest_->Width);
    area.bottom = std::clamp<int>(context_.DrawArea.bottom, area.top, dest_->Height);
    if (area.left == area.right || area.top == area.bottom) return;

    Triangle3DSetup setup;
    if (!SetupTriangle3D(v, area, vertexShading, &setup)) return;

    Triangle3DWriterChoice choice;
    choice.depth16 = db.ImageFormat == MEMIMG_FORMAT_RGB565;
    choice.shading = vertexShading ? Triangle3DShading::Vertex : Triangle3DShading::Bright;
    choice.palette = tb.UsePalette != 0;
    choice.alpha = !choice.palette && tb.UseAlpha != 0;
    choice.graph = graph != nullptr;
    choice.white = BlendKernel::IsWhite(context_.DrawBright);
    choice.trans = (flags & TRIANGLE3D_TRANSPARENT) != 0;
    choice.depth = zImage_ == nullptr            ? Triangle3DDepth::None
                   : (flags & TRIANGLE3D_ZWRITE) ? Triangle3DDepth::TestWrite
                                                 : Triangle3DDepth::Test;
    Triangle3DRowFn writer = nullptr;
    DrawLoops::WithMode(mode,
                        [&](auto m) { writer = Triangle3DWriters<decltype(m)::value>::Select(choice); });
    if (writer == nullptr) return;

    Triangle3DJob job{};
    job.dst = dest_->Pixels;
    job.dstPitch = db.Pitch;
    if (zImage_ != nullptr) {
        job.depth = zImage_->Pixels;
        job.depthPitch = zImage_->Base->Pitch;
    }
    job.tex = texture->Pixels;
    job.texPitch = tb.Pitch;
    job.palette = tb.Palette;
    job.texWidth = uint32_t(texture->Width);
    job.texHeight = uint32_t(texture->Height);
    if (graph != nullptr) {
        job.graph = graph->Pixels;
        job.graphPitch = graph->Base->Pitch;
    }
    job.transColor = tb.TransColor;
    job.k = BlendKernel::MakeBlendSetup(context_.BlendParam, context_.DrawBright,
                                        context_.BlendGraphBorder->Opacity);
    job.planes = setup.planes;
    job.vectors = ActivePixelVectorForm();
    ForEachTriangle3DSpan(setup.spans, area, [&](int y, int x, int count) { writer(job, y, x, count); });
}

}  // namespace

void DrawMemImgTriangle3D(const MemImgDrawContext& context, MEMIMG* dest, MEMIMG* zImage,
                          const MEMIMG* texture, const MemImgVertex vertices[3], unsigned flags) {
    if (dest == nullptr || vertices == nullptr) return;
    Call call(context, dest, zImage, texture);
    call.Draw(vertices, flags, 0);
}
