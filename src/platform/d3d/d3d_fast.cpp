// The specialized span loops (d3d_fast.h): one template per combination of
// colour operation, alpha source, blend and alpha test, each with a point,
// a point one-texel-per-pixel and a bilinear walk.
#include "platform/d3d/d3d_fast.h"

#include <algorithm>
#include <cstring>

#include <atomic>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && \
    (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define MORVEL_D3D_AVX2 1
#else
#define MORVEL_D3D_AVX2 0
#endif

#include "platform/d3d/d3d.h"
#include "platform/kernel/win32.h"

namespace platform_d3d {

namespace {

enum Colour { kTextureColour, kTextureTimesDiffuse };
enum Alpha { kTextureAlpha, kDiffuseAlpha, kTextureTimesDiffuseAlpha };
enum Blend { kNoBlend, kLerp, kAdd };

constexpr int32_t kOne = 65536;

// x / 255 truncated, for x up to 65,534.
inline uint32_t Div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

// A texture sample: 8-bit colour channels and the alpha as a weight.
struct Sample {
    uint32_t r, g, b;
    int32_t w;
};

inline Sample FromTexel(uint32_t t, bool textureAlpha) {
    const uint32_t a = textureAlpha ? t >> 24 : 255;
    return Sample{(t >> 16) & 0xFF, (t >> 8) & 0xFF, t & 0xFF, a == 255 ? kOne : int32_t(a << 8)};
}

template <Colour C, Alpha A, Blend B, bool Test>
inline void ShadePixel(const Sample& s, const int32_t diffuse[4], uint32_t threshold, uint32_t* d) {
    const int32_t diffuseWeight = diffuse[3] << 8;
    int32_t w;
    if constexpr (A == kTextureAlpha)
        w = s.w;
    else if constexpr (A == kDiffuseAlpha)
        w = diffuseWeight;
    else
        w = s.w == kOne ? diffuseWeight : int32_t((uint32_t(s.w) * uint32_t(diffuseWeight)) >> 16);
    if constexpr (Test) {
        const uint32_t a8 = w >= 65280 ? 255u : uint32_t(w) >> 8;
        if (a8 < threshold) return;
    }
    uint32_t r = s.r, g = s.g, b = s.b;
    if constexpr (C == kTextureTimesDiffuse) {
        r = Div255(r * uint32_t(diffuse[0]));
        g = Div255(g * uint32_t(diffuse[1]));
        b = Div255(b * uint32_t(diffuse[2]));
    }
    if constexpr (B == kNoBlend) {
        *d = r << 16 | g << 8 | b;
    } else if constexpr (B == kLerp) {
        if (w == 0) {
            *d &= 0xFFFFFF;
            return;
        }
        if (w == kOne) {
            *d = r << 16 | g << 8 | b;
            return;
        }
        const uint32_t dv = *d, keep = uint32_t(kOne - w), take = uint32_t(w);
        const uint32_t nr = (r * take + ((dv >> 16) & 0xFF) * keep) >> 16;
        const uint32_t ng = (g * take + ((dv >> 8) & 0xFF) * keep) >> 16;
        const uint32_t nb = (b * take + (dv & 0xFF) * keep) >> 16;
        *d = nr << 16 | ng << 8 | nb;
    } else {
        // The source scaled out of 255 by the weight, added with saturation.
        const uint32_t dv = *d, uw = uint32_t(w);
        const uint32_t nr = std::min(255u, ((dv >> 16) & 0xFF) + Div255((r * uw) >> 8));
        const uint32_t ng = std::min(255u, ((dv >> 8) & 0xFF) + Div255((g * uw) >> 8));
        const uint32_t nb = std::min(255u, (dv & 0xFF) + Div255((b * uw) >> 8));
        *d = nr << 16 | ng << 8 | nb;
    }
}

inline int ClampIndex(int64_t i, int size) { return int(i < 0 ? 0 : i >= size ? size - 1 : i); }

// Channel values of 1 to 8 bits widened to 8 bits, rounded as the general
// path's pixel decoding rounds them: kWiden[width][value].
struct WidenTable {
    uint8_t at[9][256] = {};
    constexpr WidenTable() {
        for (int w = 1; w <= 8; ++w) {
            const uint32_t max = (1u << w) - 1u;
            for (uint32_t v = 0; v <= max; ++v) at[w][v] = uint8_t((v * 255u + max / 2) / max);
        }
    }
};
constexpr WidenTable kWiden;

// A 4-4-4-4 texel as A8R8G8B8: each nibble n to its byte, times 17 (n x
// 255 / 15 exactly), no carries between bytes.
inline uint32_t WidenArgb4444(uint32_t raw) {
    return ((raw & 0xF) | (raw & 0xF0) << 4 | (raw & 0xF00) << 8 | (raw & 0xF000) << 12) * 17u;
}

// A 1-5-5-5 texel as A8R8G8B8.
inline uint32_t WidenArgb1555(uint32_t raw) {
    const uint8_t* five = kWiden.at[5];
    return (raw & 0x8000 ? 0xFF000000u : 0u) | uint32_t(five[(raw >> 10) & 31]) << 16 |
           uint32_t(five[(raw >> 5) & 31]) << 8 | five[raw & 31];
}

// Any other 16-bit texel as A8R8G8B8 (alpha 255 where the format has none).
inline uint32_t WidenAny(const RasterFormat& f, uint32_t raw) {
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        const uint32_t v = f.width[c] ? kWiden.at[f.width[c]][(raw & f.mask[c]) >> f.shift[c]] : 255u;
        out |= v << (c == 3 ? 24 : 16 - 8 * c);
    }
    return out;
}

FastShade::Narrow NarrowKind(const RasterFormat& f) {
    if (f.bytes != 2) return FastShade::kWideTexels;
    const bool colour4 = f.mask[0] == 0x0F00 && f.mask[1] == 0x00F0 && f.mask[2] == 0x000F;
    const bool colour5 = f.mask[0] == 0x7C00 && f.mask[1] == 0x03E0 && f.mask[2] == 0x001F;
    if (colour4 && f.mask[3] == 0xF000) return FastShade::kArgb4444;
    if (colour5 && f.mask[3] == 0x8000) return FastShade::kArgb1555;
    return FastShade::kOther16;
}

template <FastShade::Narrow N>
inline uint32_t Widen(const RasterFormat& f, uint32_t raw) {
    if constexpr (N == FastShade::kArgb4444)
        return WidenArgb4444(raw);
    else if constexpr (N == FastShade::kArgb1555)
        return WidenArgb1555(raw);
    else
        return WidenAny(f, raw);
}

inline uint32_t WidenTexel(const FastShade& k, uint32_t raw) {
    switch (k.narrow) {
    case FastShade::kArgb4444: return WidenArgb4444(raw);
    case FastShade::kArgb1555: return WidenArgb1555(raw);
    default: return WidenAny(*k.narrowFormat, raw);
    }
}

// Widens count texels of a 16-bit row to A8R8G8B8.
template <FastShade::Narrow N>
void WidenRow(const RasterFormat& f, const uint8_t* from, uint32_t* to, int count) {
    for (int i = 0; i < count; ++i)
        to[i] = Widen<N>(f, uint32_t(from[2 * i]) | uint32_t(from[2 * i + 1]) << 8);
}

inline uint32_t Texel(const FastShade& k, int x, int y) {
    if (k.narrow != FastShade::kWideTexels) {
        uint16_t raw;
        std::memcpy(&raw, k.texels + ptrdiff_t(y) * k.pitch + ptrdiff_t(x) * 2, 2);
        return WidenTexel(k, raw);
    }
    uint32_t t;
    std::memcpy(&t, k.texels + ptrdiff_t(y) * k.pitch + ptrdiff_t(x) * 4, 4);
    return t;
}

#if defined(__SSE2__)
// Four texels (top left, top right, bottom left, bottom right) weighed by
// 8-bit fractions: first across in 16-bit lanes (each sum at most 255 x 256,
// so exact), then down in 32-bit lanes. The same integers as weighing each
// texel by the product of its two fractions.
inline Sample BilinearOf(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, int fx, int fy,
                         bool textureAlpha) {
    const __m128i zero = _mm_setzero_si128();
    __m128i t = _mm_setr_epi32(int(t00), int(t10), int(t01), int(t11));
    if (!textureAlpha) t = _mm_or_si128(t, _mm_set1_epi32(int(0xFF000000u)));
    const __m128i wx = _mm_setr_epi16(short(256 - fx), short(256 - fx), short(256 - fx), short(256 - fx),
                                      short(fx), short(fx), short(fx), short(fx));
    const __m128i top = _mm_mullo_epi16(_mm_unpacklo_epi8(t, zero), wx);
    const __m128i bottom = _mm_mullo_epi16(_mm_unpackhi_epi8(t, zero), wx);
    const __m128i across = _mm_unpacklo_epi64(_mm_add_epi16(top, _mm_srli_si128(top, 8)),
                                              _mm_add_epi16(bottom, _mm_srli_si128(bottom, 8)));
    const __m128i wy = _mm_setr_epi16(short(256 - fy), short(256 - fy), short(256 - fy), short(256 - fy),
                                      short(fy), short(fy), short(fy), short(fy));
    const __m128i lo = _mm_mullo_epi16(across, wy), hi = _mm_mulhi_epu16(across, wy);
    const __m128i sum = _mm_add_epi32(_mm_unpacklo_epi16(lo, hi), _mm_unpackhi_epi16(lo, hi));
    alignas(16) uint32_t c[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(c), sum);
    const int32_t alpha = int32_t(c[3] >> 8);
    return Sample{c[2] >> 16, c[1] >> 16, c[0] >> 16, alpha >= 65280 ? kOne : alpha};
}
#else
inline Sample BilinearOf(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, int fx, int fy,
                         bool textureAlpha) {
    const uint32_t t[4] = {t00, t10, t01, t11};
    const uint32_t ux = uint32_t(fx), uy = uint32_t(fy);
    const uint32_t w[4] = {(256 - ux) * (256 - uy), ux * (256 - uy), (256 - ux) * uy, ux * uy};
    uint32_t r = 0, g = 0, b = 0, a = 0;
    for (int i = 0; i < 4; ++i) {
        r += ((t[i] >> 16) & 0xFF) * w[i];
        g += ((t[i] >> 8) & 0xFF) * w[i];
        b += (t[i] & 0xFF) * w[i];
        a += (textureAlpha ? t[i] >> 24 : 255u) * w[i];
    }
    const int32_t alpha = int32_t(a >> 8);
    return Sample{r >> 16, g >> 16, b >> 16, alpha >= 65280 ? kOne : alpha};
}
#endif

// The bilinear sample at a texture position (16 fraction bits), texels
// beyond the edges clamped to them.
inline Sample Bilinear(const FastShade& k, int64_t u, int64_t v) {
    u -= 32768;
    v -= 32768;
    const int64_t ix = u >> 16, iy = v >> 16;
    const int fx = int(uint32_t(u >> 8) & 0xFF), fy = int(uint32_t(v >> 8) & 0xFF);
    const int x0 = ClampIndex(ix, k.width), x1 = ClampIndex(ix + 1, k.width);
    const int y0 = ClampIndex(iy, k.height), y1 = ClampIndex(iy + 1, k.height);
    return BilinearOf(Texel(k, x0, y0), Texel(k, x1, y0), Texel(k, x0, y1), Texel(k, x1, y1), fx, fy,
                      k.textureAlpha);
}

// The same where all four texels lie inside a texture of 32-bit texels.
inline Sample BilinearInside(const FastShade& k, int64_t u, int64_t v) {
    u -= 32768;
    v -= 32768;
    const uint8_t* p = k.texels + ptrdiff_t(v >> 16) * k.pitch + ptrdiff_t(u >> 16) * 4;
    uint32_t t[4];
    std::memcpy(&t[0], p, 8);
    std::memcpy(&t[2], p + k.pitch, 8);
    return BilinearOf(t[0], t[1], t[2], t[3], int(uint32_t(u >> 8) & 0xFF), int(uint32_t(v >> 8) & 0xFF),
                      k.textureAlpha);
}

// Pixels begin .. count - 1 of a row read one 32-bit texel per pixel, one
// at a time.
template <Colour C, Alpha A, Blend B, bool Test>
inline void ShadeRowPixels(const FastShade& k, const int32_t diffuse[4], const uint8_t* row, uint32_t* dst,
                           int begin, int count) {
    for (int i = begin; i < count; ++i) {
        uint32_t t;
        std::memcpy(&t, row + ptrdiff_t(i) * 4, 4);
        ShadePixel<C, A, B, Test>(FromTexel(t, k.textureAlpha), diffuse, k.threshold, dst + i);
    }
}

// Whole vectors of pixels at a time (d3d_fast_lanes.h): SSE2, and AVX2 on
// processors that have it. Without SSE2 the pixels go one at a time.
#define D3D_INLINE inline __attribute__((always_inline))
#define D3D_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define D3D_TARGET_BEGIN(isa) \
    D3D_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define D3D_TARGET_END D3D_PRAGMA(clang attribute pop)
#else
#define D3D_TARGET_BEGIN(isa) D3D_PRAGMA(GCC push_options) D3D_PRAGMA(GCC target(isa))
#define D3D_TARGET_END D3D_PRAGMA(GCC pop_options)
#endif

#if defined(__SSE2__)
namespace sse2 {
#define D3D_LANES_AVX2 0
#include "platform/d3d/d3d_fast_lanes.h"
#undef D3D_LANES_AVX2
}  // namespace sse2
#endif

#if MORVEL_D3D_AVX2
D3D_TARGET_BEGIN("avx2")
namespace avx2 {
#define D3D_LANES_AVX2 1
#include "platform/d3d/d3d_fast_lanes.h"
#undef D3D_LANES_AVX2
}  // namespace avx2
D3D_TARGET_END
#endif

#if MORVEL_D3D_AVX2
// Turned and scaled rows eight pixels at a time from 32-bit texels that
// lie inside the texture (the caller has checked every position): the
// positions of the eight pixels, then the texels gathered by index.

// Lanes at + i step for i = 0..7, and the step over eight, kept modulo
// 2^32: the positions themselves fit 32 bits.
__attribute__((target("avx2"))) inline void Lanes(int64_t at, int64_t step, __m256i* lanes, __m256i* stride) {
    const uint32_t at32 = uint32_t(uint64_t(at)), step32 = uint32_t(uint64_t(step));
    *lanes = _mm256_add_epi32(
        _mm256_set1_epi32(int32_t(at32)),
        _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(int32_t(step32))));
    *stride = _mm256_set1_epi32(int32_t(step32 * 8u));
}

// Point sampling: the texels of count pixels (whole eights) into out.
__attribute__((target("avx2"))) int GatherRowAvx2(const FastShade& k, int64_t u, int64_t v, int64_t du,
                                                  int64_t dv, uint32_t* out, int count) {
    __m256i uu, vv, uStep, vStep;
    Lanes(u, du, &uu, &uStep);
    Lanes(v, dv, &vv, &vStep);
    const int* base = reinterpret_cast<const int*>(k.texels);
    const __m256i pitch = _mm256_set1_epi32(k.pitch / 4);
    int i = 0;
    for (; i + 8 <= count; i += 8, uu = _mm256_add_epi32(uu, uStep), vv = _mm256_add_epi32(vv, vStep)) {
        const __m256i index =
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(vv, 16), pitch), _mm256_srai_epi32(uu, 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_i32gather_epi32(base, index, 4));
    }
    return i;
}

// 16-bit channels of two texels weighed across: a 256 + (b - a) f, exact
// (at most 255 x 256) although the product may wrap, as only the low 16
// bits of the sum count.
__attribute__((target("avx2"))) inline __m256i AcrossAvx2(__m256i a, __m256i b, __m256i f) {
    return _mm256_add_epi16(_mm256_slli_epi16(a, 8), _mm256_mullo_epi16(_mm256_sub_epi16(b, a), f));
}

// Rows weighed down in 32-bit lanes: top (256 - f) + bottom f, for the
// first and the second pixel of each 64-bit group of channels.
__attribute__((target("avx2"))) inline void DownAvx2(__m256i top, __m256i bottom, __m256i f, __m256i* first,
                                                     __m256i* second) {
    const __m256i g = _mm256_sub_epi16(_mm256_set1_epi16(256), f);
    const __m256i lo1 = _mm256_mullo_epi16(top, g), hi1 = _mm256_mulhi_epu16(top, g);
    const __m256i lo2 = _mm256_mullo_epi16(bottom, f), hi2 = _mm256_mulhi_epu16(bottom, f);
    *first = _mm256_add_epi32(_mm256_unpacklo_epi16(lo1, hi1), _mm256_unpacklo_epi16(lo2, hi2));
    *second = _mm256_add_epi32(_mm256_unpackhi_epi16(lo1, hi1), _mm256_unpackhi_epi16(lo2, hi2));
}

// Bilinear sampling (the integers of BilinearOf) of count pixels (whole
// eights). With samples, their samples go there; without, they are blended
// by their alpha into dst (ShadePixel's blend, as dst + (s - dst) w / 65,536
// floored, w the alpha weight). Returns how many pixels were done.
__attribute__((target("avx2"))) int BilinearRowAvx2(const FastShade& k, int64_t u, int64_t v, int64_t du,
                                                    int64_t dv, uint32_t* dst, Sample* samples, int count) {
    __m256i uu, vv, uStep, vStep;
    Lanes(u - 32768, du, &uu, &uStep);
    Lanes(v - 32768, dv, &vv, &vStep);
    const int* base = reinterpret_cast<const int*>(k.texels);
    const __m256i pitch = _mm256_set1_epi32(k.pitch / 4), one = _mm256_set1_epi32(1);
    const __m256i byte = _mm256_set1_epi32(0xFF), zero = _mm256_setzero_si256();
    const __m256i opaque = _mm256_set1_epi32(k.textureAlpha ? 0 : int(0xFF000000u));
    int i = 0;
    for (; i + 8 <= count; i += 8, uu = _mm256_add_epi32(uu, uStep), vv = _mm256_add_epi32(vv, vStep)) {
        const __m256i i00 =
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(vv, 16), pitch), _mm256_srai_epi32(uu, 16));
        const __m256i i01 = _mm256_add_epi32(i00, pitch);
        const __m256i t00 = _mm256_or_si256(_mm256_i32gather_epi32(base, i00, 4), opaque);
        const __m256i t10 =
            _mm256_or_si256(_mm256_i32gather_epi32(base, _mm256_add_epi32(i00, one), 4), opaque);
        const __m256i t01 = _mm256_or_si256(_mm256_i32gather_epi32(base, i01, 4), opaque);
        const __m256i t11 =
            _mm256_or_si256(_mm256_i32gather_epi32(base, _mm256_add_epi32(i01, one), 4), opaque);
        // Each pixel's fractions over its four 16-bit channels, in the
        // order the byte unpacks put the pixels: 0, 1 | 4, 5 and 2, 3 | 6, 7.
        const __m256i fx = _mm256_and_si256(_mm256_srli_epi32(uu, 8), byte);
        const __m256i fy = _mm256_and_si256(_mm256_srli_epi32(vv, 8), byte);
        const __m256i fx2 = _mm256_or_si256(fx, _mm256_slli_epi32(fx, 16));
        const __m256i fy2 = _mm256_or_si256(fy, _mm256_slli_epi32(fy, 16));
        const __m256i fxLo = _mm256_unpacklo_epi32(fx2, fx2), fxHi = _mm256_unpackhi_epi32(fx2, fx2);
        const __m256i fyLo = _mm256_unpacklo_epi32(fy2, fy2), fyHi = _mm256_unpackhi_epi32(fy2, fy2);
        const __m256i topLo =
            AcrossAvx2(_mm256_unpacklo_epi8(t00, zero), _mm256_unpacklo_epi8(t10, zero), fxLo);
        const __m256i topHi =
            AcrossAvx2(_mm256_unpackhi_epi8(t00, zero), _mm256_unpackhi_epi8(t10, zero), fxHi);
        const __m256i botLo =
            AcrossAvx2(_mm256_unpacklo_epi8(t01, zero), _mm256_unpacklo_epi8(t11, zero), fxLo);
        const __m256i botHi =
            AcrossAvx2(_mm256_unpackhi_epi8(t01, zero), _mm256_unpackhi_epi8(t11, zero), fxHi);
        // sum[q]: channels (blue, green, red, alpha) out of 65,536 x 255 of
        // pixel q in the low half and of pixel q + 4 in the high half.
        __m256i sum[4];
        DownAvx2(topLo, botLo, fyLo, &sum[0], &sum[1]);
        DownAvx2(topHi, botHi, fyHi, &sum[2], &sum[3]);
        const __m256i nearlyOpaque = _mm256_set1_epi32(65279), fullWeight = _mm256_set1_epi32(kOne);
        if (samples) {
            alignas(32) uint32_t c[4][8];
            for (int q = 0; q < 4; ++q) _mm256_store_si256(reinterpret_cast<__m256i*>(c[q]), sum[q]);
            for (int q = 0; q < 4; ++q)
                for (int h = 0; h < 2; ++h) {
                    const uint32_t* at = c[q] + 4 * h;
                    const int32_t alpha = int32_t(at[3] >> 8);
                    samples[i + q + 4 * h] =
                        Sample{at[2] >> 16, at[1] >> 16, at[0] >> 16, alpha >= 65280 ? kOne : alpha};
                }
            continue;
        }
        __m256i* to = reinterpret_cast<__m256i*>(dst + i);
        const __m256i d = _mm256_loadu_si256(to);
        const __m256i dLo = _mm256_unpacklo_epi8(d, zero), dHi = _mm256_unpackhi_epi8(d, zero);
        const __m256i d32[4] = {_mm256_unpacklo_epi16(dLo, zero), _mm256_unpackhi_epi16(dLo, zero),
                                _mm256_unpacklo_epi16(dHi, zero), _mm256_unpackhi_epi16(dHi, zero)};
        __m256i out[4];
        for (int q = 0; q < 4; ++q) {
            __m256i w = _mm256_srli_epi32(_mm256_shuffle_epi32(sum[q], _MM_SHUFFLE(3, 3, 3, 3)), 8);
            w = _mm256_blendv_epi8(w, fullWeight, _mm256_cmpgt_epi32(w, nearlyOpaque));
            const __m256i s = _mm256_srli_epi32(sum[q], 16);
            out[q] = _mm256_add_epi32(
                d32[q], _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(s, d32[q]), w), 16));
        }
        const __m256i packed =
            _mm256_packus_epi16(_mm256_packus_epi32(out[0], out[1]), _mm256_packus_epi32(out[2], out[3]));
        _mm256_storeu_si256(to, _mm256_and_si256(packed, _mm256_set1_epi32(0x00FFFFFF)));
    }
    return i;
}
#endif

std::atomic<bool>& WideWanted() {
    static std::atomic<bool> wanted{true};
    return wanted;
}

bool WideAvailable() {
    static const bool available =
        MORVEL_D3D_AVX2 && IsProcessorFeaturePresent(PF_AVX2_INSTRUCTIONS_AVAILABLE);
    return available;
}

// A row read one 32-bit texel per pixel.
template <Colour C, Alpha A, Blend B, bool Test>
inline void ShadeRow(const FastShade& k, const int32_t diffuse[4], const uint8_t* row, uint32_t* dst,
                     int count) {
    int i = 0;
#if MORVEL_D3D_AVX2
    // (Rows of a few pixels cost less one by one than through a call.)
    if (k.wide && count >= 4) i = avx2::ShadeRowVectors<C, A, B, Test>(k, diffuse, row, dst, count);
#endif
#if defined(__SSE2__)
    if (count - i >= sse2::kPixels)
        i += sse2::ShadeRowVectors<C, A, B, Test>(k, diffuse, row + ptrdiff_t(i) * 4, dst + i, count - i);
#endif
    ShadeRowPixels<C, A, B, Test>(k, diffuse, row, dst, i, count);
}

// Whether a row may read texels directly: a texture fit for it, and
// positions and steps small enough that u + i du cannot overflow.
inline bool DirectRow(const FastShade& k, int64_t u, int64_t v, int64_t du, int64_t dv) {
    constexpr int64_t kStepLimit = int64_t(1) << 40, kPositionLimit = int64_t(1) << 60;
    return k.direct && du > -kStepLimit && du < kStepLimit && dv > -kStepLimit && dv < kStepLimit &&
           u > -kPositionLimit && u < kPositionLimit && v > -kPositionLimit && v < kPositionLimit;
}

// Positions (16 fraction bits) in [low, high) on both axes.
struct PositionBox {
    int64_t uLow, uHigh, vLow, vHigh;
};

// Draws a row of `count` pixels at positions u + i du, v + i dv: the pixels
// whose positions lie in `box` through `inside(dst, n, u, v)`, the pixels
// before and after them through `clamped` (the same arguments). Positions
// move in a straight line, so the pixels inside are one run, and the scan
// costs a test only for the pixels outside it. A row that may not read
// texels directly goes through `clamped` whole.
template <class Clamped, class Inside>
inline void SplitAtTextureEdges(const FastShade& k, uint32_t* dst, int count, int64_t u, int64_t v,
                                int64_t du, int64_t dv, const PositionBox& box, Clamped clamped,
                                Inside inside) {
    if (!DirectRow(k, u, v, du, dv)) return clamped(dst, count, u, v);
    const auto within = [&](int i) {
        const int64_t x = u + i * du, y = v + i * dv;
        return x >= box.uLow && x < box.uHigh && y >= box.vLow && y < box.vHigh;
    };
    int first = 0;
    while (first < count && !within(first)) ++first;
    int last = count;
    while (last > first && !within(last - 1)) --last;
    clamped(dst, first, u, v);
    if (first == count) return;
    inside(dst + first, last - first, u + first * du, v + first * dv);
    clamped(dst + last, count - last, u + last * du, v + last * dv);
}

// Bilinear pixels, texels beyond the edges clamped.
template <Colour C, Alpha A, Blend B, bool Test>
inline void BilinearPixels(const FastShade& k, const int32_t diffuse[4], uint32_t* dst, int count, int64_t u,
                           int64_t v, int64_t du, int64_t dv) {
    for (int i = 0; i < count; ++i, u += du, v += dv)
        ShadePixel<C, A, B, Test>(Bilinear(k, u, v), diffuse, k.threshold, dst + i);
}

// Bilinear pixels whose four texels all lie inside the texture.
template <Colour C, Alpha A, Blend B, bool Test>
inline void BilinearPixelsInside(const FastShade& k, const int32_t diffuse[4], uint32_t* dst, int count,
                                 int64_t u, int64_t v, int64_t du, int64_t dv) {
    int i = 0;
#if MORVEL_D3D_AVX2
    if (k.wide) {
        if constexpr (C == kTextureColour && A == kTextureAlpha && B == kLerp && !Test) {
            i = BilinearRowAvx2(k, u, v, du, dv, dst, nullptr, count);
        } else {
            // Eight samples at a time, shaded one by one.
            constexpr int kPiece = 64;
            alignas(32) Sample samples[kPiece];
            while (count - i >= 8) {
                const int n = std::min(kPiece, (count - i) & ~7);
                BilinearRowAvx2(k, u + i * du, v + i * dv, du, dv, nullptr, samples, n);
                for (int j = 0; j < n; ++j)
                    ShadePixel<C, A, B, Test>(samples[j], diffuse, k.threshold, dst + i + j);
                i += n;
            }
        }
    }
#endif
    for (; i < count; ++i)
        ShadePixel<C, A, B, Test>(BilinearInside(k, u + i * du, v + i * dv), diffuse, k.threshold, dst + i);
}

// Scaled or turned point-sampled pixels, texels beyond the edges clamped.
template <Colour C, Alpha A, Blend B, bool Test>
inline void PointPixels(const FastShade& k, const int32_t diffuse[4], uint32_t* dst, int count, int64_t u,
                        int64_t v, int64_t du, int64_t dv) {
    int i = 0;
#if defined(__SSE2__)
    // Texels fetched one by one, shaded a vector at a time.
    const sse2::GroupConsts c = sse2::MakeGroupConsts(k, diffuse);
    for (; i + sse2::kPixels <= count; i += sse2::kPixels) {
        alignas(16) uint32_t t[sse2::kPixels];
        for (uint32_t& texel : t) {
            texel = Texel(k, ClampIndex(u >> 16, k.width), ClampIndex(v >> 16, k.height));
            u += du, v += dv;
        }
        sse2::ShadeGroup<C, A, B, Test>(c, sse2::Load(t), sse2::WholePixels{dst + i});
    }
#endif
    for (; i < count; ++i, u += du, v += dv) {
        const uint32_t t = Texel(k, ClampIndex(u >> 16, k.width), ClampIndex(v >> 16, k.height));
        ShadePixel<C, A, B, Test>(FromTexel(t, k.textureAlpha), diffuse, k.threshold, dst + i);
    }
}

// Point-sampled pixels whose texels lie inside the texture: fetched into a
// row, a piece at a time, and shaded as a row read one texel per pixel.
template <Colour C, Alpha A, Blend B, bool Test>
inline void PointPixelsInside(const FastShade& k, const int32_t diffuse[4], uint32_t* dst, int count,
                              int64_t u, int64_t v, int64_t du, int64_t dv) {
    constexpr int kPiece = 64;
    alignas(32) uint32_t row[kPiece];
    for (int done = 0; done < count; done += kPiece) {
        const int n = std::min(kPiece, count - done);
        const int64_t u0 = u + done * du, v0 = v + done * dv;
        int i = 0;
#if MORVEL_D3D_AVX2
        if (k.wide) i = GatherRowAvx2(k, u0, v0, du, dv, row, n);
#endif
        for (; i < n; ++i) {
            const int64_t x = (u0 + i * du) >> 16, y = (v0 + i * dv) >> 16;
            std::memcpy(&row[i], k.texels + ptrdiff_t(y) * k.pitch + ptrdiff_t(x) * 4, 4);
        }
        ShadeRow<C, A, B, Test>(k, diffuse, reinterpret_cast<const uint8_t*>(row), dst + done, n);
    }
}

template <Colour C, Alpha A, Blend B, bool Test>
inline void SpanRow(const FastShade& k, const int32_t diffuse[4], uint32_t* dst, int count, int64_t u,
                    int64_t v, int64_t du, int64_t dv, bool linear) {
    // Bilinear sampling at texel centres one texel apart is point sampling.
    if (linear && du == kOne && dv == 0 && ((u - 32768) & 0xFFFF) == 0 && ((v - 32768) & 0xFFFF) == 0)
        linear = false;
    if (linear) {
        // The run whose four texels lie inside reads them directly; the
        // pixels before and after it clamp.
        const int64_t half = kOne / 2;
        SplitAtTextureEdges(
            k, dst, count, u, v, du, dv,
            PositionBox{half, int64_t(k.width - 1) * kOne + half, half, int64_t(k.height - 1) * kOne + half},
            [&](uint32_t* to, int n, int64_t u0, int64_t v0) {
                BilinearPixels<C, A, B, Test>(k, diffuse, to, n, u0, v0, du, dv);
            },
            [&](uint32_t* to, int n, int64_t u0, int64_t v0) {
                BilinearPixelsInside<C, A, B, Test>(k, diffuse, to, n, u0, v0, du, dv);
            });
        return;
    }
    if (du == kOne && dv == 0) {
        const int y = ClampIndex(v >> 16, k.height);
        const int64_t x0 = u >> 16;
        if (x0 >= 0 && x0 + count <= k.width) {
            if (k.narrow != FastShade::kWideTexels) {
                // Widened a piece at a time, then shaded as a 32-bit row.
                const uint8_t* raw = k.texels + ptrdiff_t(y) * k.pitch + ptrdiff_t(x0) * 2;
                constexpr int kPiece = 64;
                uint32_t wide[kPiece];
                for (int done = 0; done < count; done += kPiece) {
                    const int n = std::min(kPiece, count - done);
                    const uint8_t* from = raw + ptrdiff_t(done) * 2;
                    switch (k.narrow) {
                    case FastShade::kArgb4444:
                        WidenRow<FastShade::kArgb4444>(*k.narrowFormat, from, wide, n);
                        break;
                    case FastShade::kArgb1555:
                        WidenRow<FastShade::kArgb1555>(*k.narrowFormat, from, wide, n);
                        break;
                    default: WidenRow<FastShade::kOther16>(*k.narrowFormat, from, wide, n); break;
                    }
                    ShadeRow<C, A, B, Test>(k, diffuse, reinterpret_cast<const uint8_t*>(wide), dst + done,
                                            n);
                }
                return;
            }
            ShadeRow<C, A, B, Test>(k, diffuse, k.texels + ptrdiff_t(y) * k.pitch + ptrdiff_t(x0) * 4, dst,
                                    count);
            return;
        }
    }
    SplitAtTextureEdges(
        k, dst, count, u, v, du, dv, PositionBox{0, int64_t(k.width) * kOne, 0, int64_t(k.height) * kOne},
        [&](uint32_t* to, int n, int64_t u0, int64_t v0) {
            PointPixels<C, A, B, Test>(k, diffuse, to, n, u0, v0, du, dv);
        },
        [&](uint32_t* to, int n, int64_t u0, int64_t v0) {
            PointPixelsInside<C, A, B, Test>(k, diffuse, to, n, u0, v0, du, dv);
        });
}

template <Colour C, Alpha A, Blend B, bool Test>
void Span(const FastShade& k, const int32_t diffuse[4], const FastRun& run) {
#if defined(__SSE2__)
    // Every row one texel per pixel, texel centres under pixel centres when
    // filtered (SpanRow's own test, true on every row alike): the rows go
    // to the vector loop together, without a call and a check each.
    const bool centred =
        ((run.u - 32768) & 0xFFFF) == 0 && ((run.v - 32768) & 0xFFFF) == 0 && (run.rowDv & 0xFFFF) == 0;
    const int64_t x0 = run.u >> 16;
    if (k.narrow == FastShade::kWideTexels && run.du == kOne && run.dv == 0 && run.rowDu == 0 &&
        (!run.linear || centred) && x0 >= 0 && x0 + run.count <= k.width) {
#if MORVEL_D3D_AVX2
        if (k.wide) return avx2::ShadeTexelRows<C, A, B, Test>(k, diffuse, run, x0);
#endif
        return sse2::ShadeTexelRows<C, A, B, Test>(k, diffuse, run, x0);
    }
#endif
    uint32_t* dst = run.dst;
    int64_t u = run.u, v = run.v;
    for (int r = 0; r < run.rows; ++r, dst += run.pitch, u += run.rowDu, v += run.rowDv)
        SpanRow<C, A, B, Test>(k, diffuse, dst, run.count, u, v, run.du, run.dv, run.linear);
}

template <Colour C, Alpha A, Blend B>
FastSpanFn PickTest(bool test) {
    return test ? &Span<C, A, B, true> : &Span<C, A, B, false>;
}

template <Colour C, Alpha A>
FastSpanFn PickBlend(int blend, bool test) {
    switch (blend) {
    case kLerp: return PickTest<C, A, kLerp>(test);
    case kAdd: return PickTest<C, A, kAdd>(test);
    default: return PickTest<C, A, kNoBlend>(test);
    }
}

template <Colour C>
FastSpanFn PickAlpha(int alpha, int blend, bool test) {
    switch (alpha) {
    case kDiffuseAlpha: return PickBlend<C, kDiffuseAlpha>(blend, test);
    case kTextureTimesDiffuseAlpha: return PickBlend<C, kTextureTimesDiffuseAlpha>(blend, test);
    default: return PickBlend<C, kTextureAlpha>(blend, test);
    }
}

bool IsPlain(uint32_t arg, uint32_t what) { return arg == what; }

}  // namespace

void MakeFastShade(const RasterState& state, const RasterPlan& plan, const RasterImage& target,
                   FastShade* out) {
    *out = FastShade{};
    if (target.format.kind != RasterFormat::kXrgb8888 || plan.zTest || plan.zWrite || plan.keyed ||
        plan.stageCount != 1 || !plan.sampled[0] || state.gouraud || state.specular)
        return;
    const RasterStage& s = state.stages[0];
    const RasterTexture& t = *s.texture;
    const FastShade::Narrow narrow = NarrowKind(t.format);
    if ((t.format.kind != RasterFormat::kXrgb8888 && t.format.kind != RasterFormat::kArgb8888 &&
         narrow == FastShade::kWideTexels) ||
        (s.texCoordIndex & 0xFFFF) != 0 || s.addressU != D3DTADDRESS_CLAMP || s.addressV != D3DTADDRESS_CLAMP)
        return;
    int colour;
    if (s.colorOp == D3DTOP_SELECTARG1 && IsPlain(s.colorArg1, D3DTA_TEXTURE))
        colour = kTextureColour;
    else if (s.colorOp == D3DTOP_MODULATE && IsPlain(s.colorArg1, D3DTA_TEXTURE) &&
             IsPlain(s.colorArg2, D3DTA_DIFFUSE))
        colour = kTextureTimesDiffuse;
    else
        return;
    int alpha;
    if (s.alphaOp == D3DTOP_SELECTARG1 && IsPlain(s.alphaArg1, D3DTA_TEXTURE))
        alpha = kTextureAlpha;
    else if (s.alphaOp == D3DTOP_SELECTARG2 && IsPlain(s.alphaArg2, D3DTA_DIFFUSE))
        alpha = kDiffuseAlpha;
    else if (s.alphaOp == D3DTOP_MODULATE && IsPlain(s.alphaArg1, D3DTA_TEXTURE) &&
             IsPlain(s.alphaArg2, D3DTA_DIFFUSE))
        alpha = kTextureTimesDiffuseAlpha;
    else
        return;
    int blend = kNoBlend;
    if (state.blend) {
        if (state.srcBlend == D3DBLEND_SRCALPHA && state.destBlend == D3DBLEND_INVSRCALPHA)
            blend = kLerp;
        else if (state.srcBlend == D3DBLEND_SRCALPHA && state.destBlend == D3DBLEND_ONE)
            blend = kAdd;
        else
            return;
    }
    bool test = false;
    if (state.alphaTest) {
        const uint32_t ref = state.alphaRef & 0xFF;
        switch (state.alphaFunc) {
        case D3DCMP_ALWAYS: break;
        case D3DCMP_GREATER:
            if (ref == 255) return;
            out->threshold = ref + 1, test = true;
            break;
        case D3DCMP_GREATEREQUAL: out->threshold = ref, test = ref != 0; break;
        default: return;
        }
    }
    out->texels = t.pixels;
    out->pitch = t.pitch;
    out->width = t.width;
    out->height = t.height;
    out->textureAlpha =
        narrow != FastShade::kWideTexels ? t.format.HasAlpha() : t.format.kind == RasterFormat::kArgb8888;
    out->narrow = narrow;
    out->narrowFormat = &t.format;
    out->wide = WideAvailable() && WideWanted().load(std::memory_order_relaxed);
    // Every texel index (row times texels per row, plus column) within
    // 32 bits, for the gathers.
    out->direct = narrow == FastShade::kWideTexels && t.pitch > 0 && t.pitch % 4 == 0 && t.width < 32768 &&
                  t.height < 32768 && int64_t(t.pitch / 4) * t.height < (int64_t(1) << 31);
    out->span = colour == kTextureColour ? PickAlpha<kTextureColour>(alpha, blend, test)
                                         : PickAlpha<kTextureTimesDiffuse>(alpha, blend, test);
}

bool UseWideFastSpans(bool on) {
    if (on && !WideAvailable()) return false;
    WideWanted().store(on, std::memory_order_relaxed);
    return true;
}

}  // namespace platform_d3d
