// The rasterizer's per-pixel work: depth test, texture sampling with colour
// key, the texture stages, alpha test, the frame-buffer blend and the
// writes. Units as d3d_raster.h describes them: colour channels 0..255,
// alpha weights 0..65,536.
#include <algorithm>

#include "platform/d3d/d3d.h"
#include "platform/d3d/d3d_raster.h"

namespace platform_d3d {

namespace {

// Alpha weights are fixed point with kOne as fully opaque, while colour channels stay in 0..255.
constexpr int32_t kOne = 65536;

// A working pixel: three colour channels in 0..255 and an alpha weight in 0..kOne.
struct Px {
    int32_t c[3];
    int32_t a;
};

// Vertex and factor alpha 255 maps to 65280, one step short of kOne, while TexelAlphaWeight lifts
// texel alpha 255 to exactly kOne. Alpha8 reads anything from 65280 up as 255, so both come back
// as 255.
inline int32_t AlphaWeight(uint32_t a8) { return int32_t(a8) << 8; }
inline int32_t TexelAlphaWeight(uint32_t a8) { return a8 == 255 ? kOne : int32_t(a8) << 8; }
inline uint32_t Alpha8(int32_t w) { return w >= 65280 ? 255u : w <= 0 ? 0u : uint32_t(w) >> 8; }
inline int32_t Clamp8(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
// Clamps 64-bit alpha arithmetic into 0..kOne.
inline int32_t ClampWeight(int64_t v) { return v < 0 ? 0 : v > kOne ? kOne : int32_t(v); }

Px FromColor(uint32_t argb) {
    return Px{{int32_t((argb >> 16) & 0xFF), int32_t((argb >> 8) & 0xFF), int32_t(argb & 0xFF)},
              AlphaWeight(argb >> 24)};
}

// An unrecognised function compares as always passing.
bool Compare(uint32_t func, uint32_t value, uint32_t ref) {
    switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return value < ref;
    case D3DCMP_EQUAL: return value == ref;
    case D3DCMP_LESSEQUAL: return value <= ref;
    case D3DCMP_GREATER: return value > ref;
    case D3DCMP_NOTEQUAL: return value != ref;
    case D3DCMP_GREATEREQUAL: return value >= ref;
    default: return true;
    }
}

// ---------------------------------------------------------------- textures

int Address(int64_t i, int size, uint32_t mode) {
    // Wrap takes the remainder in 0..size-1, so size 4 and i = -1 give 3.
    if (mode == D3DTADDRESS_WRAP) {
        int64_t m = i % size;
        return int(m < 0 ? m + size : m);
    }
    // Mirror repeats with period 2 * size and reflects the second half. With size 4 and i = 5, m =
    // 5, so the result is 8 - 1 - 5 = 2.
    if (mode == D3DTADDRESS_MIRROR) {
        const int64_t period = 2 * int64_t(size);
        int64_t m = i % period;
        if (m < 0) m += period;
        return int(m < size ? m : period - 1 - m);
    }
    return int(i < 0 ? 0 : i >= size ? size - 1 : i);  // clamp, and border as clamp
}

// A texel's channels; true when the colour key makes it transparent (the
// colour bits are compared, whatever the alpha or unused bits hold).
bool FetchTexel(const RasterTexture& t, int x, int y, bool colorKey, uint32_t rgba[4]) {
    const int bytes = t.format.bytes;
    // x and y must already lie inside the texture, which Sample ensures by passing them through
    // Address. Rows are pitch bytes apart.
    const uint32_t raw = ReadRaw(t.pixels + ptrdiff_t(y) * t.pitch + ptrdiff_t(x) * bytes, bytes);
    DecodePixel(t.format, raw, rgba);
    if (!colorKey || !t.keyed) return false;
    const uint32_t colour = t.format.mask[0] | t.format.mask[1] | t.format.mask[2];
    const uint32_t v = raw & colour;
    // The key is an inclusive range, and both bounds are masked to the same colour bits as the
    // texel.
    return v >= (t.keyLow & colour) && v <= (t.keyHigh & colour);
}

// Point sampling picks the texel a position lies in; bilinear sampling
// weighs the four around it by 8-bit fractions. A keyed texel counts as
// transparent black, and the pixel is keyed out when the texel nearest to
// the position is.
Px Sample(const RasterStage& s, int64_t u, int64_t v, bool linear, bool colorKey, bool* keyed) {
    const RasterTexture& t = *s.texture;
    uint32_t rgba[4];
    if (!linear) {
        // u and v are 16.16 texel positions, so their integer part names the texel.
        const int x = Address(u >> 16, t.width, s.addressU), y = Address(v >> 16, t.height, s.addressV);
        if (FetchTexel(t, x, y, colorKey, rgba)) *keyed = true;
        return Px{{int32_t(rgba[0]), int32_t(rgba[1]), int32_t(rgba[2])}, TexelAlphaWeight(rgba[3])};
    }
    // Moving back half a texel puts texel centres on integer positions, so ix and ix + 1 are the
    // texels around the position. For u = 2.75 texels, ix = 2 and fx = 64, so texel 2 weighs 192
    // and texel 3 weighs 64.
    u -= 32768;
    v -= 32768;
    const int64_t ix = u >> 16, iy = v >> 16;
    const uint32_t fx = uint32_t(u >> 8) & 0xFF, fy = uint32_t(v >> 8) & 0xFF;
    const int xs[2] = {Address(ix, t.width, s.addressU), Address(ix + 1, t.width, s.addressU)};
    const int ys[2] = {Address(iy, t.height, s.addressV), Address(iy + 1, t.height, s.addressV)};
    // Each product of weights is out of 65,536, and the four products sum to exactly 65,536.
    const uint32_t wx[2] = {256 - fx, fx}, wy[2] = {256 - fy, fy};
    uint32_t sum[4] = {};
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            const bool k = FetchTexel(t, xs[i], ys[j], colorKey, rgba);
            // The nearest texel is the second of a pair when its fraction is at least half (128).
            if (k && i == (fx >= 128 ? 1 : 0) && j == (fy >= 128 ? 1 : 0)) *keyed = true;
            // A keyed texel adds nothing, the same as a transparent black texel.
            if (k) continue;
            const uint32_t w = wx[i] * wy[j];
            for (int c = 0; c < 4; ++c) sum[c] += rgba[c] * w;
        }
    }
    // Colour sums are divided by 65,536 back to 0..255. The alpha sum is divided by 256 only, so
    // all-opaque texels give 65280, which is lifted to kOne.
    const int32_t alpha = int32_t(sum[3] >> 8);
    return Px{{int32_t(sum[0] >> 16), int32_t(sum[1] >> 16), int32_t(sum[2] >> 16)},
              alpha >= 65280 ? kOne : alpha};
}

// ------------------------------------------------------------------ stages

struct StageInputs {
    // Per-pixel stage inputs; texel is the sample of the stage being run.
    const Px* diffuse;
    const Px* specular;
    const Px* tfactor;
    const Px* texel;
};

// Picks the source by the select bits, and any unlisted selector reads diffuse. Alpha is
// replicated before the complement is applied, so a complemented replicate gives 255 minus the
// alpha.
Px Argument(uint32_t arg, const Px& current, const StageInputs& in) {
    Px v;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_CURRENT: v = current; break;
    case D3DTA_TEXTURE: v = *in.texel; break;
    case D3DTA_TFACTOR: v = *in.tfactor; break;
    case D3DTA_SPECULAR: v = *in.specular; break;
    default: v = *in.diffuse; break;
    }
    if (arg & D3DTA_ALPHAREPLICATE) v.c[0] = v.c[1] = v.c[2] = int32_t(Alpha8(v.a));
    // The complement inverts both the colour channels and the alpha weight.
    if (arg & D3DTA_COMPLEMENT) {
        for (int32_t& c : v.c) c = 255 - c;
        v.a = kOne - v.a;
    }
    return v;
}

// The weight the blending operations move by.
int32_t OperationWeight(uint32_t op, const Px& current, const StageInputs& in) {
    // Operations that don't blend by a weight get 0, which the colour and alpha operations ignore
    // for them.
    switch (op) {
    case D3DTOP_BLENDDIFFUSEALPHA: return in.diffuse->a;
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDTEXTUREALPHAPM: return in.texel->a;
    case D3DTOP_BLENDFACTORALPHA: return in.tfactor->a;
    case D3DTOP_BLENDCURRENTALPHA: return current.a;
    default: return 0;
    }
}

// x and y are colour channels in 0..255 and w is an alpha weight. Results are clamped where the
// operation can leave the range, and unlisted operations pass argument 1 through.
int32_t ColourOperation(uint32_t op, int32_t x, int32_t y, int32_t w) {
    switch (op) {
    case D3DTOP_SELECTARG1: return x;
    case D3DTOP_SELECTARG2: return y;
    // 255 * 255 / 255 stays 255, so modulating by white keeps x.
    case D3DTOP_MODULATE: return x * y / 255;
    case D3DTOP_MODULATE2X: return std::min(255, 2 * x * y / 255);
    case D3DTOP_MODULATE4X: return std::min(255, 4 * x * y / 255);
    case D3DTOP_ADD: return std::min(255, x + y);
    case D3DTOP_ADDSIGNED: return Clamp8(x + y - 128);
    case D3DTOP_ADDSIGNED2X: return Clamp8(2 * (x + y - 128));
    case D3DTOP_SUBTRACT: return std::max(0, x - y);
    case D3DTOP_ADDSMOOTH: return Clamp8(x + y - x * y / 255);
    // Premultiplied blend: x is added to y scaled by 1 - w.
    case D3DTOP_BLENDTEXTUREALPHAPM: return Clamp8(x + int32_t((int64_t(y) * (kOne - w)) >> 16));
    case D3DTOP_BLENDDIFFUSEALPHA:
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDFACTORALPHA:
    // A linear blend by w out of 65,536: w = 32768, x = 200 and y = 100 give 150.
    case D3DTOP_BLENDCURRENTALPHA: return int32_t((int64_t(x) * w + int64_t(y) * (kOne - w)) >> 16);
    default: return x;
    }
}

// Runs the colour operations on alpha weights in 64 bits, because the product of two weights
// reaches 2^32. Shifts by 16 take the place of the colour path's divisions by 255.
int32_t AlphaOperation(uint32_t op, int32_t x, int32_t y, int32_t w) {
    const int64_t X = x, Y = y;
    switch (op) {
    case D3DTOP_SELECTARG1: return x;
    case D3DTOP_SELECTARG2: return y;
    // kOne times kOne shifted down by 16 is kOne again.
    case D3DTOP_MODULATE: return int32_t((X * Y) >> 16);
    case D3DTOP_MODULATE2X: return ClampWeight((X * Y) >> 15);
    case D3DTOP_MODULATE4X: return ClampWeight((X * Y) >> 14);
    case D3DTOP_ADD: return ClampWeight(X + Y);
    // kOne / 2 plays the part of the colour path's 128.
    case D3DTOP_ADDSIGNED: return ClampWeight(X + Y - kOne / 2);
    case D3DTOP_ADDSIGNED2X: return ClampWeight(2 * (X + Y - kOne / 2));
    case D3DTOP_SUBTRACT: return ClampWeight(X - Y);
    case D3DTOP_ADDSMOOTH: return ClampWeight(X + Y - ((X * Y) >> 16));
    case D3DTOP_BLENDTEXTUREALPHAPM: return ClampWeight(X + ((Y * (kOne - w)) >> 16));
    case D3DTOP_BLENDDIFFUSEALPHA:
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDFACTORALPHA:
    case D3DTOP_BLENDCURRENTALPHA: return int32_t((X * w + Y * (kOne - w)) >> 16);
    default: return x;
    }
}

// The stages in order; without any enabled stage the diffuse colour.
Px RunStages(const RasterState& state, int stageCount, const Px& diffuse, const Px& specular,
             const Px& tfactor, const Px* texels) {
    Px current = diffuse;
    for (int i = 0; i < stageCount; ++i) {
        const RasterStage& s = state.stages[i];
        // Stage i reads its own texel, texels[i].
        const StageInputs in{&diffuse, &specular, &tfactor, &texels[i]};
        Px next;
        // Both arguments read current as it stood before this stage, because current is replaced
        // only after colour and alpha are both done.
        const Px c1 = Argument(s.colorArg1, current, in), c2 = Argument(s.colorArg2, current, in);
        const int32_t cw = OperationWeight(s.colorOp, current, in);
        for (int c = 0; c < 3; ++c) next.c[c] = ColourOperation(s.colorOp, c1.c[c], c2.c[c], cw);
        // A disabled alpha operation carries the previous alpha through, while the colour still
        // changes.
        if (s.alphaOp == D3DTOP_DISABLE) {
            next.a = current.a;
        } else {
            const Px a1 = Argument(s.alphaArg1, current, in), a2 = Argument(s.alphaArg2, current, in);
            next.a = AlphaOperation(s.alphaOp, a1.a, a2.a, OperationWeight(s.alphaOp, current, in));
        }
        current = next;
    }
    return current;
}

// ------------------------------------------------------------------- blend

// A blend factor as a weight out of 65,536 for colour channel c (3: alpha).
int32_t Factor(uint32_t factor, int c, const Px& s, const uint32_t d[4], int32_t destAlpha) {
    // Colour channels are widened by 8 bits into weights, so colour 255 gives 65280; channel 3
    // reads the alpha weights directly.
    const int32_t sc = c < 3 ? s.c[c] << 8 : s.a;
    const int32_t dc = c < 3 ? int32_t(d[c]) << 8 : destAlpha;
    switch (factor) {
    case D3DBLEND_ZERO: return 0;
    case D3DBLEND_SRCCOLOR: return sc;
    case D3DBLEND_INVSRCCOLOR: return kOne - sc;
    case D3DBLEND_SRCALPHA: return s.a;
    case D3DBLEND_INVSRCALPHA: return kOne - s.a;
    case D3DBLEND_DESTALPHA: return destAlpha;
    case D3DBLEND_INVDESTALPHA: return kOne - destAlpha;
    case D3DBLEND_DESTCOLOR: return dc;
    case D3DBLEND_INVDESTCOLOR: return kOne - dc;
    // D3DBLEND_ONE and any unlisted factor weigh fully.
    default: return kOne;
    }
}

void Blend(const RasterState& state, bool additive, const Px& s, uint32_t d[4], bool destHasAlpha) {
    // A target without alpha counts as fully opaque for the destination-alpha factors.
    const int32_t destAlpha = destHasAlpha ? TexelAlphaWeight(d[3]) : kOne;
    const uint32_t sa8 = Alpha8(s.a);
    for (int c = 0; c < 4; ++c) {
        // Without destination alpha, channel 3 of d is left as it was.
        if (c == 3 && !destHasAlpha) break;
        const uint32_t sv = c < 3 ? uint32_t(s.c[c]) : sa8;
        const uint32_t fs = uint32_t(Factor(state.srcBlend, c, s, d, destAlpha));
        if (additive) {
            // Additive blending divides by 65280, so colour 255 at a factor of 65280 adds exactly
            // 255. A kOne factor gives 256, which is clamped to 255.
            d[c] = std::min<uint32_t>(255, d[c] + sv * fs / 65280);
            continue;
        }
        const uint32_t fd = uint32_t(Factor(state.destBlend, c, s, d, destAlpha));
        // With source alpha and inverse source alpha at 32768, source 200 over destination 100
        // gives (6553600 + 3276800) >> 16 = 150.
        d[c] = std::min<uint32_t>(255, (sv * fs + d[c] * fd) >> 16);
    }
}

// Blend factors that read the destination's colour (its alpha is a
// constant on the targets that take a flat source).
bool ReadsDestColour(uint32_t factor) {
    return factor == D3DBLEND_DESTCOLOR || factor == D3DBLEND_INVDESTCOLOR;
}

}  // namespace

// Caches the flat pixel in flatSource_, keyed by the eight input channels kept in made; any other
// input rebuilds it. The result also depends on state_, plan_ and target_, which must stay
// unchanged for a cached entry to hold.
const FlatSource& RasterPipeline::FlatSourceFor(const int32_t diffuseIn[4], const int32_t specularIn[4]) {
    FlatSource& f = flatSource_;
    if (std::equal(diffuseIn, diffuseIn + 4, f.made) && std::equal(specularIn, specularIn + 4, f.made + 4))
        return f;
    // Resets the entry, so no field from an earlier kind survives.
    f = FlatSource{};
    std::copy(diffuseIn, diffuseIn + 4, f.made);
    std::copy(specularIn, specularIn + 4, f.made + 4);
    // As ShadeSpan's pixel: the stages (no texture sampled), the specular
    // sum, the alpha test, then the blend.
    const RasterState& st = state_;
    Px diffuse, specular = {{0, 0, 0}, 0};
    for (int c = 0; c < 3; ++c) diffuse.c[c] = diffuseIn[c];
    diffuse.a = AlphaWeight(uint32_t(diffuseIn[3]));
    // Specular stays zero unless the plan uses it, as in ShadeSpan.
    if (plan_.usesSpecular) {
        for (int c = 0; c < 3; ++c) specular.c[c] = specularIn[c];
        specular.a = AlphaWeight(uint32_t(specularIn[3]));
    }
    const Px white = {{255, 255, 255}, kOne};
    Px texels[kRasterStages];
    // Every stage sees an opaque white texel, as ShadeSpan gives stages that sample nothing.
    std::fill_n(texels, kRasterStages, white);
    Px out = RunStages(st, plan_.stageCount, diffuse, specular, FromColor(st.textureFactor), texels);
    if (st.specular)
        for (int c = 0; c < 3; ++c) out.c[c] = std::min(255, out.c[c] + specular.c[c]);
    // A failed alpha test leaves every pixel of the span untouched.
    if (st.alphaTest && !Compare(st.alphaFunc, Alpha8(out.a), st.alphaRef & 0xFF)) {
        f.kind = FlatSource::kSkip;
        return f;
    }
    // Without blending, the whole span is one encoded value.
    if (!st.blend) {
        const uint32_t result[4] = {uint32_t(out.c[0]), uint32_t(out.c[1]), uint32_t(out.c[2]),
                                    Alpha8(out.a)};
        f.kind = FlatSource::kFill;
        f.fill = EncodePixel(target_.format, result);
        return f;
    }
    std::copy(out.c, out.c + 3, f.colour);
    f.weight = out.a;
    // Factors that read destination colour need each pixel decoded. The destination factor counts
    // only when the blend is not additive, because additive Blend never evaluates it.
    if (ReadsDestColour(st.srcBlend) || (!plan_.additive && ReadsDestColour(st.destBlend))) {
        f.kind = FlatSource::kGeneral;
        return f;
    }
    // Blend's arithmetic with the factors, which read no destination here.
    const uint32_t unused[4] = {};
    // add and scale hold the parts of Blend's formulas that don't depend on the pixel, so
    // ShadeFlat can finish each channel with one multiply-add.
    f.kind = plan_.additive ? FlatSource::kAdd : FlatSource::kScale;
    for (int c = 0; c < 3; ++c) {
        const uint32_t sv = uint32_t(out.c[c]);
        const uint32_t fs = uint32_t(Factor(st.srcBlend, c, out, unused, kOne));
        if (plan_.additive) {
            // The same per-channel amount that Blend's additive path adds.
            f.add[c] = sv * fs / 65280;
        } else {
            f.add[c] = sv * fs;
            // The general path blends with 0 when the factors read no destination.
            f.scale[c] = plan_.readsDest ? uint32_t(Factor(st.destBlend, c, out, unused, kOne)) : 0;
        }
    }
    return f;
}

// Works on 32-bit pixels. kSkip leaves them alone, kFill stores one value, kScale and kAdd rework
// each colour byte, and kGeneral decodes, blends and re-encodes each pixel.
void RasterPipeline::ShadeFlat(const FlatSource& f, uint32_t* dst, int count) const {
    auto channels = [&](auto channel) {
        for (int i = 0; i < count; ++i) {
            const uint32_t p = dst[i];
            // Rebuilds each pixel from the bytes at bits 16, 8 and 0, so the top byte comes out 0.
            dst[i] =
                channel(0, (p >> 16) & 0xFF) << 16 | channel(1, (p >> 8) & 0xFF) << 8 | channel(2, p & 0xFF);
        }
    };
    switch (f.kind) {
    case FlatSource::kSkip: return;
    case FlatSource::kFill: std::fill_n(dst, count, f.fill); return;
    case FlatSource::kScale:
        channels(
            [&](int c, uint32_t x) { return std::min<uint32_t>(255, (f.add[c] + x * f.scale[c]) >> 16); });
        return;
    case FlatSource::kAdd:
        channels([&](int c, uint32_t x) { return std::min<uint32_t>(255, x + f.add[c]); });
        return;
    case FlatSource::kGeneral: {
        const Px source = {{f.colour[0], f.colour[1], f.colour[2]}, f.weight};
        for (int i = 0; i < count; ++i) {
            uint32_t result[4];
            DecodePixel(target_.format, dst[i], result);
            // The target's alpha is treated as absent here, so destination-alpha factors read
            // kOne.
            Blend(state_, plan_.additive, source, result, false);
            dst[i] = EncodePixel(target_.format, result);
        }
        return;
    }
    }
}

const FlatSource* RasterPipeline::FlatSourceOf(const RasterSpan& start) {
    // A span is flat only when flat_ is set and no colour it uses changes along it.
    if (!flat_) return nullptr;
    int32_t diffuse[4], specular[4] = {};
    for (int c = 0; c < 4; ++c) {
        if (start.dDiffuse[c] != 0) return nullptr;
        // Colours are 16.16; the integer part is clamped to 0..255.
        diffuse[c] = Clamp8(start.diffuse[c] >> 16);
        if (plan_.usesSpecular) {
            if (start.dSpecular[c] != 0) return nullptr;
            specular[c] = Clamp8(start.specular[c] >> 16);
        }
    }
    return &FlatSourceFor(diffuse, specular);
}

void RasterPipeline::ShadeSpan(int y, int x0, int x1, const RasterSpan& start) {
    if (const FlatSource* source = FlatSourceOf(start)) {
        ShadeFlat(*source, FlatRow(y) + (x0 - target_.left), x1 - x0);
        return;
    }
    // The fast routine gets only the clamped start diffuse and stage 0's texture coordinates, and
    // it treats the row as 32-bit pixels.
    if (fast_.span) {
        int32_t diffuse[4];
        for (int c = 0; c < 4; ++c) diffuse[c] = Clamp8(start.diffuse[c] >> 16);
        uint32_t* row =
            reinterpret_cast<uint32_t*>(target_.pixels + ptrdiff_t(y - target_.top) * target_.pitch);
        FastRun run;
        run.dst = row + (x0 - target_.left);
        run.count = x1 - x0;
        run.u = start.u[0], run.v = start.v[0], run.du = start.du[0], run.dv = start.dv[0];
        run.linear = start.linear[0];
        fast_.span(fast_, diffuse, run);
        return;
    }
    const RasterState& st = state_;
    const RasterPlan& p = plan_;
    RasterSpan s = start;
    uint8_t* row = target_.pixels + ptrdiff_t(y - target_.top) * target_.pitch;
    uint8_t* depthRow = depth_ ? depth_->pixels + ptrdiff_t(y - depth_->top) * depth_->pitch : nullptr;
    const int bytes = target_.format.bytes;
    const bool destHasAlpha = target_.format.HasAlpha();
    const Px tfactor = FromColor(st.textureFactor);
    const Px white = {{255, 255, 255}, kOne};
    for (int x = x0; x < x1; ++x) {
        // A single-pass loop: break abandons this pixel and skips its colour and depth writes,
        // while the stepping below still advances the attributes.
        do {
            uint32_t z16 = 0;
            if (p.zTest || p.zWrite) {
                // Rounds 16.16 depth to the nearest integer, clamps it to 16 bits and subtracts
                // the bias, never going below 0. z = 1.5 (98304) gives 2, and with zBias 3 the
                // result is 0.
                const int64_t z = std::clamp<int64_t>((s.z + 32768) >> 16, 0, 65535) - st.zBias;
                z16 = uint32_t(std::max<int64_t>(z, 0));
            }
            // Depth takes 2 bytes per pixel.
            uint8_t* depthAt = depthRow ? depthRow + ptrdiff_t(x - depth_->left) * 2 : nullptr;
            // The depth test comes before texture sampling, so a rejected pixel costs no sample.
            if (p.zTest && !Compare(st.zFunc, z16, ReadRaw(depthAt, 2))) break;
            Px diffuse, specular = {{0, 0, 0}, 0};
            for (int c = 0; c < 3; ++c) diffuse.c[c] = Clamp8(s.diffuse[c] >> 16);
            diffuse.a = AlphaWeight(uint32_t(Clamp8(s.diffuse[3] >> 16)));
            if (p.usesSpecular) {
                for (int c = 0; c < 3; ++c) specular.c[c] = Clamp8(s.specular[c] >> 16);
                specular.a = AlphaWeight(uint32_t(Clamp8(s.specular[3] >> 16)));
            }
            Px texels[kRasterStages];
            bool keyed = false;
            for (int i = 0; i < p.stageCount; ++i)
                texels[i] = p.sampled[i]
                                ? Sample(st.stages[i], s.u[i], s.v[i], s.linear[i], st.colorKey, &keyed)
                                : white;
            // A keyed-out pixel writes neither colour nor depth.
            if (keyed) break;
            Px out = RunStages(st, p.stageCount, diffuse, specular, tfactor, texels);
            if (st.specular)
                for (int c = 0; c < 3; ++c) out.c[c] = std::min(255, out.c[c] + specular.c[c]);
            // The alpha test compares the 8-bit alpha with the low byte of the reference.
            if (st.alphaTest && !Compare(st.alphaFunc, Alpha8(out.a), st.alphaRef & 0xFF)) break;
            uint8_t* at = row + ptrdiff_t(x - target_.left) * bytes;
            uint32_t result[4];
            if (st.blend) {
                // When the plan doesn't read the destination, the blend runs against a decoded
                // zero pixel instead.
                DecodePixel(target_.format, p.readsDest ? ReadRaw(at, bytes) : 0, result);
                Blend(st, p.additive, out, result, destHasAlpha);
            } else {
                for (int c = 0; c < 3; ++c) result[c] = uint32_t(out.c[c]);
                result[3] = Alpha8(out.a);
            }
            WriteRaw(at, bytes, EncodePixel(target_.format, result));
            // Depth is written only for pixels whose colour was written.
            if (p.zWrite) WriteRaw(depthAt, 2, z16);
        } while (false);
        // Steps every attribute by one pixel, whether or not the pixel was drawn.
        s.z += s.dz;
        for (int c = 0; c < 4; ++c) {
            s.diffuse[c] += s.dDiffuse[c];
            s.specular[c] += s.dSpecular[c];
        }
        for (int i = 0; i < p.stageCount; ++i) {
            s.u[i] += s.du[i];
            s.v[i] += s.dv[i];
        }
    }
}

}  // namespace platform_d3d
