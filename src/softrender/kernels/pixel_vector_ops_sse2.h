// The vector operations the pixel kernels are written in, on 128-bit SSE2
// registers: four 32-bit pixels, or eight 16-bit lanes, per vector.
// Included by pixel_vector.h inside the namespace of this instruction set
// (no include guard, no includes of its own).

using Vec = __m128i;
// 32-bit pixels per vector.
inline constexpr int kPixels = 4;
// MaskBits of a vector whose every byte is set.
inline constexpr uint32_t kAllBits = 0xFFFF;

#define PIXEL_MM(op) _mm_##op
#define PIXEL_SI(op) _mm_##op##_si128
#include "softrender/kernels/pixel_vector_ops_lanes.h"

// The first n (1..kPixels) 32-bit pixels at p, the other lanes zero; reads
// nothing beyond them.
PIXEL_INLINE Vec LoadPixels(const uint8_t* p, int n) {
    if (n >= 4) return Load(p);
    uint32_t last;
    std::memcpy(&last, p + 4 * (n - 1), 4);
    const Vec tail = _mm_cvtsi32_si128(static_cast<int>(last));
    if (n == 1) return tail;
    const Vec pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return n == 2 ? pair : _mm_unpacklo_epi64(pair, tail);
}
// Stores the first n (1..kPixels) pixels of v at p, nothing beyond them.
PIXEL_INLINE void StorePixels(uint8_t* p, Vec v, int n) {
    if (n >= 4) return Store(p, v);
    if (n & 2) _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    if (n & 1) {
        const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(n == 3 ? _mm_srli_si128(v, 8) : v));
        std::memcpy(p + 4 * (n - 1), &last, 4);
    }
}
// kPixels mask bytes (0 or 0xFF each) spread over the 32-bit lanes.
PIXEL_INLINE Vec LoadByteMask(const uint8_t* m) {
    uint32_t bytes;
    std::memcpy(&bytes, m, 4);
    const Vec v = _mm_cvtsi32_si128(static_cast<int>(bytes));
    const Vec b16 = _mm_unpacklo_epi8(v, v);
    return _mm_unpacklo_epi16(b16, b16);
}

// Bytes of yes where mask is set, of no elsewhere.
PIXEL_INLINE Vec Select(Vec mask, Vec yes, Vec no) { return Or(And(mask, yes), AndNot(mask, no)); }
// Whether every bit of mask is set in v, and whether none is.
PIXEL_INLINE bool AllSet(Vec v, Vec mask) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, mask), mask)) == 0xFFFF;
}
PIXEL_INLINE bool NoneSet(Vec v, Vec mask) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, mask), _mm_setzero_si128())) == 0xFFFF;
}

// Pixels first .. first + count - 1 of a vector set, the others clear.
PIXEL_INLINE Vec ActiveLanes(int first, int count) {
    const Vec index = _mm_setr_epi32(0, 1, 2, 3);
    return _mm_andnot_si128(_mm_cmpgt_epi32(_mm_set1_epi32(first), index),
                            _mm_cmpgt_epi32(_mm_set1_epi32(first + count), index));
}

// Each pixel's byte 3 in its bytes 0, 1 and 2, byte 3 zero.
PIXEL_INLINE Vec AlphaInColourBytes(Vec s) {
    const Vec a = _mm_srli_epi32(s, 24);
    return _mm_or_si128(_mm_or_si128(a, _mm_slli_epi32(a, 8)), _mm_slli_epi32(a, 16));
}

// Select for a no that holds zero wherever mask is set: an and and an or.
PIXEL_INLINE Vec SelectOverZeros(Vec mask, Vec yes, Vec no) { return Or(And(mask, yes), no); }

// Perspective writers: kPixels 16-bit depth values widened to 32-bit lanes,
// and back (every lane holds 0..65535: moved into the signed range for the
// signed pack, and back).
PIXEL_INLINE Vec LoadDepth16(const uint8_t* p) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), Zero());
}
PIXEL_INLINE void StoreDepth16(uint8_t* p, Vec v) {
    const Vec packed = _mm_packs_epi32(_mm_sub_epi32(v, Splat32(0x8000)), Zero());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_xor_si128(packed, Splat16(0x8000)));
}
PIXEL_INLINE Vec Greater32(Vec a, Vec b) { return _mm_cmpgt_epi32(a, b); }
// A byte per pixel from a lane mask (all ones or zero per 32-bit lane).
PIXEL_INLINE void StoreByteMask(uint8_t* p, Vec m) {
    const __m128i words = _mm_packs_epi32(m, m);
    const int bytes = _mm_cvtsi128_si32(_mm_packs_epi16(words, words));
    std::memcpy(p, &bytes, 4);
}
// One bit per 32-bit lane, from its top bit.
PIXEL_INLINE uint32_t LaneBits(Vec m) { return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(m))); }
// The 32-bit texels at positions row << 16 | column of a texture of the
// given pitch, where valid is set (0 elsewhere; nothing else is read).
PIXEL_INLINE Vec GatherTexels(const uint8_t* tex, ptrdiff_t pitch, Vec at, Vec valid) {
    alignas(16) uint32_t pos[kPixels], out[kPixels] = {};
    Store(pos, at);
    const uint32_t bits = LaneBits(valid);
    for (int i = 0; i < kPixels; ++i) {
        if (bits >> i & 1)
            std::memcpy(&out[i], tex + ptrdiff_t(pos[i] >> 16) * pitch + ptrdiff_t(pos[i] & 0xFFFF) * 4, 4);
    }
    return Load(out);
}
