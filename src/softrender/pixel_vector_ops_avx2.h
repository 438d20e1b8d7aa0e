// The vector operations the pixel kernels are written in, on 256-bit AVX2
// registers: eight 32-bit pixels, or sixteen 16-bit lanes, per vector.
// Included by pixel_vector.h inside the namespace of this instruction set,
// within the region compiled for AVX2 (no include guard, no includes).

using Vec = __m256i;
inline constexpr int kPixels = 8;
inline constexpr uint32_t kAllBits = 0xFFFFFFFF;

#define PIXEL_MM(op) _mm256_##op
#define PIXEL_SI(op) _mm256_##op##_si256
#include "softrender/pixel_vector_ops_lanes.h"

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

// Each pixel's byte 3 in both of its 16-bit lanes, and the same times 256:
// one byte shuffle each (an index with its top bit set gives zero; indices
// count within each 128-bit half).
PIXEL_INLINE Vec AlphaInLanes(Vec s) {
    constexpr char z = -128;
    return _mm256_shuffle_epi8(s, _mm256_setr_epi8(3, z, 3, z, 7, z, 7, z, 11, z, 11, z, 15, z, 15, z,  //
                                                   3, z, 3, z, 7, z, 7, z, 11, z, 11, z, 15, z, 15, z));
}
PIXEL_INLINE Vec AlphaInHighBytes(Vec s) {
    constexpr char z = -128;
    return _mm256_shuffle_epi8(s, _mm256_setr_epi8(z, 3, z, 3, z, 7, z, 7, z, 11, z, 11, z, 15, z, 15,  //
                                                   z, 3, z, 3, z, 7, z, 7, z, 11, z, 11, z, 15, z, 15));
}
