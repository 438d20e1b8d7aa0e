// The Direct3D device's rasterizer on its own: pixel formats, the state of
// one draw, and triangles, lines, points and clears into a rectangle of
// pixels in memory. It knows nothing of COM or surfaces, so it can be tested
// and measured alone.
//
// Arithmetic, chosen so that the engine's draws come out as its software
// renderer draws them:
//  - colour channels are 8-bit values; a colour modulation is x * y / 255
//    truncated (the engine's multiplication table);
//  - alpha travels as a weight out of 65,536: an 8-bit alpha a is a * 256,
//    except that a texel alpha of 255 is a full 65,536 (a fully opaque
//    texel), and a modulation of two alphas keeps all 16 bits of a * b;
//  - the frame-buffer blend moves the destination by those weights, S * Fs +
//    D * Fd over 65,536 and truncated, except that an additive blend (the
//    destination factor ONE) scales the source out of 255, as the engine's
//    additive blend does.
// Pixel centres are whole co-ordinates. Vertex positions are snapped to
// 1/256 pixel; triangles cover the centres inside them, and of those on an
// edge only the ones on a top or left edge.
#pragma once

#include <cstdint>

#include "platform/ddraw/ddraw_types.h"

namespace platform_d3d {

// ------------------------------------------------------------ pixel format
// A 16- or 32-bit pixel layout with up to four channels (red, green, blue,
// alpha), each a run of bits.
struct RasterFormat {
    enum Kind { kGeneric, kXrgb8888, kArgb8888, kRgb565 };
    Kind kind = kGeneric;
    int bytes = 4;
    uint32_t mask[4] = {0xFF0000, 0xFF00, 0xFF, 0};
    int shift[4] = {16, 8, 0, 0};
    int width[4] = {8, 8, 8, 0};
    bool HasAlpha() const { return width[3] != 0; }
};
// False for formats the rasterizer does not draw (palettes, four-character
// codes, depths other than 16 and 32 bits, channels wider than 8 bits).
bool MakeRasterFormat(const DDPIXELFORMAT& pixelFormat, RasterFormat* out);

// 8-bit channels (0 red, 1 green, 2 blue, 3 alpha; 255 without alpha bits)
// of a raw pixel, and back (each channel truncated to its width).
void DecodePixel(const RasterFormat& f, uint32_t raw, uint32_t rgba[4]);
uint32_t EncodePixel(const RasterFormat& f, const uint32_t rgba[4]);
// A D3DCOLOR (0xAARRGGBB) as a raw pixel.
uint32_t EncodeColor(const RasterFormat& f, uint32_t argb);

inline uint32_t ReadRaw(const uint8_t* p, int bytes) {
    if (bytes == 2) return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void WriteRaw(uint8_t* p, int bytes, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    if (bytes == 4) {
        p[2] = uint8_t(v >> 16);
        p[3] = uint8_t(v >> 24);
    }
}

// ------------------------------------------------------------------ images
// Pixels the draw writes: the rectangle [left, right) x [top, bottom) of
// the render target, with pixels pointing at (left, top).
struct RasterImage {
    uint8_t* pixels = nullptr;
    int pitch = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    RasterFormat format;
};

// A 16-bit depth buffer over the same co-ordinates.
struct RasterDepth {
    uint8_t* pixels = nullptr;
    int pitch = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct RasterTexture {
    const uint8_t* pixels = nullptr;
    int pitch = 0;
    int width = 0, height = 0;
    RasterFormat format;
    bool keyed = false;  // texels whose raw value lies in [keyLow, keyHigh] are transparent
    uint32_t keyLow = 0, keyHigh = 0;
};

// ------------------------------------------------------------------- state
struct RasterStage {
    uint32_t colorOp = 1, colorArg1 = 2, colorArg2 = 1;  // DISABLE, TEXTURE, CURRENT
    uint32_t alphaOp = 1, alphaArg1 = 2, alphaArg2 = 1;
    uint32_t texCoordIndex = 0;
    uint32_t addressU = 1, addressV = 1;    // WRAP
    uint32_t magFilter = 1, minFilter = 1;  // POINT
    const RasterTexture* texture = nullptr;
};

constexpr int kRasterStages = 8;
constexpr int kRasterTexCoordSets = 2;

struct RasterState {
    // Pixels outside it are never touched (the viewport within the target).
    int clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
    bool zEnable = false, zWrite = false;
    uint32_t zFunc = 4;  // LESSEQUAL
    int zBias = 0;
    bool gouraud = false;
    uint32_t cull = 1;  // NONE
    bool alphaTest = false;
    uint32_t alphaRef = 0, alphaFunc = 8;  // ALWAYS
    bool blend = false;
    uint32_t srcBlend = 2, destBlend = 1;  // ONE, ZERO
    uint32_t textureFactor = 0xFFFFFFFF;
    bool colorKey = false;
    bool specular = false;
    RasterStage stages[kRasterStages];
    // Every pixel through the general path (tests compare the two).
    bool generalOnly = false;
};

// A pre-transformed vertex: screen position, depth 0..1, colours as
// D3DCOLORs, up to two texture co-ordinate pairs.
struct RasterVertex {
    float x = 0, y = 0, z = 0, rhw = 1;
    uint32_t diffuse = 0xFFFFFFFF, specular = 0;
    float u[kRasterTexCoordSets] = {}, v[kRasterTexCoordSets] = {};
};

// ------------------------------------------------------------------- draws
// What the state asks of every pixel, worked out once per draw.
struct RasterPlan {
    int stageCount = 0;                // stages before the first whose colour operation is DISABLE
    bool sampled[kRasterStages] = {};  // the stage reads its texture
    bool usesDiffuse = false, usesSpecular = false;
    bool zTest = false, zWrite = false;
    bool readsDest = false;  // the blend reads the destination
    bool additive = false;   // destination factor ONE: the source scales out of 255
    bool keyed = false;      // some sampled texture has a colour key in force
};

// The attributes at the start of a run of pixels and their steps per pixel
// to the right, all fixed point with 16 fraction bits: depth in units of
// 1/65,535, colours in 8-bit units, texture positions in texels.
struct RasterSpan {
    int64_t z = 0, dz = 0;
    int32_t diffuse[4] = {}, dDiffuse[4] = {};
    int32_t specular[4] = {}, dSpecular[4] = {};
    int64_t u[kRasterStages] = {}, du[kRasterStages] = {};
    int64_t v[kRasterStages] = {}, dv[kRasterStages] = {};
    bool linear[kRasterStages] = {};  // bilinear rather than point sampling
};

// A specialized span loop and what it reads (d3d_fast.h); span null when the
// state needs the general per-pixel path.
// A run of rows of equal length under one another (one row for a
// triangle's), the texture position stepping by du, dv along a row and by
// rowDu, rowDv from a row's start to the next one's.
struct FastRun {
    uint32_t* dst = nullptr;
    ptrdiff_t pitch = 0;  // pixels from a row to the next
    int count = 0, rows = 1;
    int64_t u = 0, v = 0, du = 0, dv = 0, rowDu = 0, rowDv = 0;
    bool linear = false;
};
struct FastShade;
using FastSpanFn = void (*)(const FastShade& k, const int32_t diffuse[4], const FastRun& run);
struct FastShade {
    FastSpanFn span = nullptr;
    const uint8_t* texels = nullptr;
    int pitch = 0;  // bytes
    int width = 0, height = 0;
    bool textureAlpha = false;  // A8R8G8B8 rather than X8R8G8B8
    uint32_t threshold = 0;     // an alpha test passes alpha >= threshold
    bool wide = false;          // AVX2 loops for rows read one texel per pixel
    // 32-bit texels whose every index fits 32 bits: turned and scaled rows
    // read them without per-texel clamps where the row lies inside.
    bool direct = false;
    // A 16-bit texture is read through its format, each texel widened to
    // A8R8G8B8 as the general path widens it.
    enum Narrow { kWideTexels, kArgb4444, kArgb1555, kOther16 };
    Narrow narrow = kWideTexels;
    const RasterFormat* narrowFormat = nullptr;
};

// What a source colour that stays the same over a run of pixels does to an
// X8R8G8B8 pixel (untextured draws in one colour): worked out once by the
// general path's stages, alpha test and blend factors, then applied to each
// pixel by the same arithmetic.
struct FlatSource {
    enum Kind {
        kSkip,     // the alpha test drops it
        kFill,     // every pixel becomes fill
        kScale,    // each channel x becomes min(255, (add + x scale) >> 16)
        kAdd,      // each channel x becomes min(255, x + add)
        kGeneral,  // the blend reads the destination's colour: per pixel
    };
    Kind kind = kSkip;
    uint32_t fill = 0;
    uint32_t add[3] = {}, scale[3] = {};
    int32_t colour[3] = {}, weight = 0;  // kGeneral: the stages' result
    int32_t made[8] = {-1};              // the diffuse and specular channels it was made for
};

struct RasterCorner;

// One draw's state bound to its target; build once, draw many primitives.
// The state, target and depth buffer must outlive it.
class RasterPipeline {
public:
    RasterPipeline(const RasterState& state, const RasterImage& target, const RasterDepth* depth);
    // flat: the vertex whose colours flat shading uses.
    void Triangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                  const RasterVertex& flat);
    // The two triangles of an axis-aligned rectangle in the engine's order
    // (top-left, top-right, bottom-left; bottom-right, bottom-left,
    // top-right) whose attributes lie on one plane, drawn as one rectangle:
    // the pixels the two triangles cover, each row stepped from the
    // rectangle's left edge. False (nothing drawn) when the six vertices are
    // not such a pair.
    bool Rectangle(const RasterVertex* const v[6]);
    // Half-open: the pixel the second end lies on is not drawn.
    void Line(const RasterVertex& a, const RasterVertex& b, const RasterVertex& flat);
    void Point(const RasterVertex& v);

    const RasterPlan& plan() const { return plan_; }
    // How many rectangles went the sprite way (tests check the way is taken).
    int sprites() const { return sprites_; }

private:
    // An axis-aligned rectangle with an axis-aligned texture mapping through
    // the specialized loop, without the general plane set-up.
    bool Sprite(const RasterVertex* const v[6]);
    void DrawClippedTriangle(const RasterCorner* const corners[3], const RasterVertex& flat);
    // planes: the attribute planes of d3d_raster.cpp.
    void PrepareSpan(void* planes, const RasterVertex& flat, RasterSpan* span) const;
    // rows rows from py down, each from lo up to, not including, end.
    void ShadeRows(void* planes, int64_t py, int64_t lo, int64_t end, int64_t rows, RasterSpan& span);
    void ShadeSpan(int y, int x0, int x1, const RasterSpan& span);
    // The flat source of a run's colours (kept for the next run); of a
    // span's, null when they step along it or the state has no flat source.
    const FlatSource& FlatSourceFor(const int32_t diffuse[4], const int32_t specular[4]);
    const FlatSource* FlatSourceOf(const RasterSpan& span);
    void ShadeFlat(const FlatSource& source, uint32_t* dst, int count) const;
    uint32_t* FlatRow(int y) const {
        return reinterpret_cast<uint32_t*>(target_.pixels + ptrdiff_t(y - target_.top) * target_.pitch);
    }

    const RasterState& state_;
    const RasterImage& target_;
    const RasterDepth* depth_;
    int clipLeft_, clipTop_, clipRight_, clipBottom_;
    RasterPlan plan_;
    FastShade fast_;
    bool flat_ = false;  // untextured runs of one colour take the flat source
    FlatSource flatSource_;
    int sprites_ = 0;
};

// Fills the clip rectangle of the state (colour as a D3DCOLOR) and, with a
// depth buffer, its depth (0..1).
void RasterClear(const RasterState& state, const RasterImage* target, uint32_t argb, const RasterDepth* depth,
                 float z);

}  // namespace platform_d3d
