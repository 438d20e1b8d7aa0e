// The 4:2:0 integer path's vector forms: one body (yuv_vector_body.h)
// compiled for SSE2, which every x86-64 processor has, and for AVX2, whose
// functions alone are built for it so the rest of the program runs anywhere.
// The form follows the software renderer's choice (the widest the processor
// has, unless a test or benchmark picks another).
#include "movie/yuv_convert.h"

#if MORVEL_PIXEL_SSE2
#include <immintrin.h>
#endif

namespace {

// Two 16-bit factors in one 32-bit lane, as a multiply-add pairs them with
// the 16-bit samples (low, high).
constexpr int FactorPair(int low, int high) {
    return static_cast<int>(static_cast<std::uint32_t>(high) << 16 |
                            (static_cast<std::uint32_t>(low) & 0xFFFFu));
}

}  // namespace

// The body's small functions are always inlined: the chroma terms then stay
// in registers between the two rows of a pair.
#define YUV_INLINE inline __attribute__((always_inline))

#if MORVEL_PIXEL_SSE2
namespace YuvVectors::Sse2 {

using Vec = __m128i;
constexpr int kStep = 16;  // pixels of a row per step
#define YUV_MM(op) _mm_##op

inline Vec Zero() { return _mm_setzero_si128(); }
inline Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
inline Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
inline Vec LoadLuma(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const Vec*>(p)); }
// 8 chroma samples as 16-bit lanes.
inline Vec LoadChroma(const std::uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const Vec*>(p)), _mm_setzero_si128());
}
inline void StoreQuads(std::uint8_t* out, Vec a, Vec b, Vec c, Vec d) {
    _mm_storeu_si128(reinterpret_cast<Vec*>(out), a);
    _mm_storeu_si128(reinterpret_cast<Vec*>(out + 16), b);
    _mm_storeu_si128(reinterpret_cast<Vec*>(out + 32), c);
    _mm_storeu_si128(reinterpret_cast<Vec*>(out + 48), d);
}

#include "movie/yuv_vector_body.h"
#undef YUV_MM

}  // namespace YuvVectors::Sse2
#endif

#if MORVEL_PIXEL_AVX2
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace YuvVectors::Avx2 {

// Each 128-bit half works as the SSE2 form does, on pixels 0-15 and 16-31.
using Vec = __m256i;
constexpr int kStep = 32;
#define YUV_MM(op) _mm256_##op

inline Vec Zero() { return _mm256_setzero_si256(); }
inline Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
inline Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
inline Vec LoadLuma(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const Vec*>(p)); }
// 16 chroma samples as 16-bit lanes: 0-7 in the low half, 8-15 in the high.
inline Vec LoadChroma(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
// The quads hold pixels 0-3, 4-7, 8-11, 12-15 in their low halves and
// 16-19 .. 28-31 in their high halves.
inline void StoreQuads(std::uint8_t* out, Vec a, Vec b, Vec c, Vec d) {
    _mm256_storeu_si256(reinterpret_cast<Vec*>(out), _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(reinterpret_cast<Vec*>(out + 32), _mm256_permute2x128_si256(c, d, 0x20));
    _mm256_storeu_si256(reinterpret_cast<Vec*>(out + 64), _mm256_permute2x128_si256(a, b, 0x31));
    _mm256_storeu_si256(reinterpret_cast<Vec*>(out + 96), _mm256_permute2x128_si256(c, d, 0x31));
}

#include "movie/yuv_vector_body.h"
#undef YUV_MM

}  // namespace YuvVectors::Avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

#undef YUV_INLINE

Yuv420RowsFn Yuv420VectorRows(PixelVectorForm form) {
    switch (form) {
    case PixelVectorForm::Scalar: break;
#if MORVEL_PIXEL_SSE2
    case PixelVectorForm::Sse2: return YuvVectors::Sse2::ConvertRowPair;
#endif
#if MORVEL_PIXEL_AVX2
    case PixelVectorForm::Avx2:
    case PixelVectorForm::Avx512: return YuvVectors::Avx2::ConvertRowPair;
#endif
    default: break;
    }
    return nullptr;
}
