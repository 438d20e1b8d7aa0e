// The vector operations the pixel kernels are written in, on 256-bit AVX2
// registers: eight 32-bit pixels, or sixteen 16-bit lanes, per vector. The
// byte-widening and packing operations work on each 128-bit half, exactly as
// the SSE2 ones do on the whole register, so the kernels read the same.
// Included by pixel_vector.h inside the namespace of this instruction set,
// within the region compiled for AVX2 (no include guard, no includes).

using Vec = __m256i;
inline constexpr int kPixels = 8;
inline constexpr uint32_t kAllBits = 0xFFFFFFFF;

inline Vec Zero() { return _mm256_setzero_si256(); }
inline Vec Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void Store(void* p, Vec v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
inline Vec Splat32(uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
inline Vec Splat16(uint32_t v) { return _mm256_set1_epi16(static_cast<short>(v)); }
inline Vec Repeat4x16(uint32_t l0, uint32_t l1, uint32_t l2, uint32_t l3) {
    const uint64_t group = uint64_t(l0 & 0xFFFF) | uint64_t(l1 & 0xFFFF) << 16 | uint64_t(l2 & 0xFFFF) << 32 |
                           uint64_t(l3 & 0xFFFF) << 48;
    return _mm256_set1_epi64x(static_cast<long long>(group));
}

// Lanes 0..n-1 set: what the masked loads and stores move.
inline Vec FirstLanes(int n) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}
// The first n (1..kPixels) 32-bit pixels at p, the other lanes zero; the
// masked load touches nothing beyond them.
inline Vec LoadPixels(const uint8_t* p, int n) {
    if (n >= 8) return Load(p);
    return _mm256_maskload_epi32(reinterpret_cast<const int*>(p), FirstLanes(n));
}
inline void StorePixels(uint8_t* p, Vec v, int n) {
    if (n >= 8) return Store(p, v);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(p), FirstLanes(n), v);
}
inline Vec LoadByteMask(const uint8_t* m) {
    long long bytes;
    std::memcpy(&bytes, m, 8);
    return _mm256_cvtepi8_epi32(_mm_cvtsi64_si128(bytes));
}

inline Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
inline Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
inline Vec AndNot(Vec a, Vec b) { return _mm256_andnot_si256(a, b); }
inline Vec Select(Vec mask, Vec yes, Vec no) { return _mm256_blendv_epi8(no, yes, mask); }
inline uint32_t MaskBits(Vec m) { return static_cast<uint32_t>(_mm256_movemask_epi8(m)); }

inline Vec Add16(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
inline Vec Sub16(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
inline Vec MulLo16(Vec a, Vec b) { return _mm256_mullo_epi16(a, b); }
inline Vec MulHiU16(Vec a, Vec b) { return _mm256_mulhi_epu16(a, b); }
inline Vec MulHiS16(Vec a, Vec b) { return _mm256_mulhi_epi16(a, b); }
template <int N>
inline Vec ShiftLeft16(Vec a) {
    return _mm256_slli_epi16(a, N);
}
template <int N>
inline Vec ShiftRight16(Vec a) {
    return _mm256_srli_epi16(a, N);
}
template <int N>
inline Vec ShiftRightSigned16(Vec a) {
    return _mm256_srai_epi16(a, N);
}
inline Vec Equal16(Vec a, Vec b) { return _mm256_cmpeq_epi16(a, b); }

inline Vec Add32(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
template <int N>
inline Vec ShiftLeft32(Vec a) {
    return _mm256_slli_epi32(a, N);
}
template <int N>
inline Vec ShiftRight32(Vec a) {
    return _mm256_srli_epi32(a, N);
}
inline Vec Equal32(Vec a, Vec b) { return _mm256_cmpeq_epi32(a, b); }

inline Vec AddSaturate8(Vec a, Vec b) { return _mm256_adds_epu8(a, b); }
inline Vec SubSaturate8(Vec a, Vec b) { return _mm256_subs_epu8(a, b); }

inline Vec Low16(Vec v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
inline Vec High16(Vec v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
inline Vec Pack(Vec low, Vec high) { return _mm256_packus_epi16(low, high); }
inline Vec SpreadLane3(Vec v) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0xFF), 0xFF); }
