// The vector operations the pixel kernels are written in, on 256-bit AVX2
// registers: eight 32-bit pixels, or sixteen 16-bit lanes, per vector.
// Included by pixel_vector.h inside the namespace of this instruction set,
// within the region compiled for AVX2 (no include guard, no includes).

using Vec = __m256i;
inline constexpr int kPixels = 8;
inline constexpr uint32_t kAllBits = 0xFFFFFFFF;

#define PIXEL_MM(op) _mm256_##op
#define PIXEL_SI(op) _mm256_##op##_si256
#include "softrender/kernels/pixel_vector_ops_lanes.h"

// Pixels 0 .. n - 1 set: what the masked loads and stores move.
PIXEL_INLINE Vec FirstLanes(int n) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}
// The first n (1..kPixels) 32-bit pixels at p, the other lanes zero; the
// masked load touches nothing beyond them.
PIXEL_INLINE Vec LoadPixels(const uint8_t* p, int n) {
    if (n >= 8) return Load(p);
    return _mm256_maskload_epi32(reinterpret_cast<const int*>(p), FirstLanes(n));
}
PIXEL_INLINE void StorePixels(uint8_t* p, Vec v, int n) {
    if (n >= 8) return Store(p, v);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(p), FirstLanes(n), v);
}
PIXEL_INLINE Vec LoadByteMask(const uint8_t* m) {
    long long bytes;
    std::memcpy(&bytes, m, 8);
    return _mm256_cvtepi8_epi32(_mm_cvtsi64_si128(bytes));
}

PIXEL_INLINE Vec Select(Vec mask, Vec yes, Vec no) { return _mm256_blendv_epi8(no, yes, mask); }
PIXEL_INLINE bool AllSet(Vec v, Vec mask) { return _mm256_testc_si256(v, mask) != 0; }
PIXEL_INLINE bool NoneSet(Vec v, Vec mask) { return _mm256_testz_si256(v, mask) != 0; }

PIXEL_INLINE Vec ActiveLanes(int first, int count) {
    const Vec index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(first), index),
                               _mm256_cmpgt_epi32(_mm256_set1_epi32(first + count), index));
}

// Each pixel's byte 3 in its bytes 0, 1 and 2, byte 3 zero: one byte
// shuffle (an index with its top bit set gives zero; indices count within
// each 128-bit half).
PIXEL_INLINE Vec AlphaInColourBytes(Vec s) {
    constexpr char z = -128;
    return _mm256_shuffle_epi8(s, _mm256_setr_epi8(3, 3, 3, z, 7, 7, 7, z, 11, 11, 11, z, 15, 15, 15, z,  //
                                                   3, 3, 3, z, 7, 7, 7, z, 11, 11, 11, z, 15, 15, 15, z));
}

// Select for a no that holds zero wherever mask is set (one blend here).
PIXEL_INLINE Vec SelectOverZeros(Vec mask, Vec yes, Vec no) { return Select(mask, yes, no); }

// Perspective writers: kPixels 16-bit depth values widened to 32-bit lanes,
// and back (every lane holds 0..65535, which the unsigned pack keeps).
PIXEL_INLINE Vec LoadDepth16(const uint8_t* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
PIXEL_INLINE void StoreDepth16(uint8_t* p, Vec v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}
PIXEL_INLINE Vec Greater32(Vec a, Vec b) { return _mm256_cmpgt_epi32(a, b); }
// A byte per pixel from a lane mask (all ones or zero per 32-bit lane).
PIXEL_INLINE void StoreByteMask(uint8_t* p, Vec m) {
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi16(words, words));
}
// The 32-bit texels at positions row << 16 | column of a texture of the
// given pitch, where valid is set (0 elsewhere; nothing else is read). The
// caller keeps every byte offset below 2^31.
PIXEL_INLINE Vec GatherTexels(const uint8_t* tex, ptrdiff_t pitch, Vec at, Vec valid) {
    const Vec offsets =
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(at, 16), Splat32(uint32_t(pitch))),
                         _mm256_slli_epi32(_mm256_and_si256(at, Splat32(0xFFFF)), 2));
    return _mm256_mask_i32gather_epi32(Zero(), reinterpret_cast<const int*>(tex), offsets, valid, 1);
}
// One bit per 32-bit lane, from its top bit.
PIXEL_INLINE uint32_t LaneBits(Vec m) {
    return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(m)));
}
