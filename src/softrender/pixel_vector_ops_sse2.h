// The vector operations the pixel kernels are written in, on 128-bit SSE2
// registers: four 32-bit pixels, or eight 16-bit lanes, per vector.
// Included by pixel_vector.h inside the namespace of this instruction set
// (no include guard, no includes of its own).

using Vec = __m128i;
// 32-bit pixels per vector.
inline constexpr int kPixels = 4;
// MaskBits of a vector whose every byte is set.
inline constexpr uint32_t kAllBits = 0xFFFF;

inline Vec Zero() { return _mm_setzero_si128(); }
inline Vec Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, Vec v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline Vec Splat32(uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }
inline Vec Splat16(uint32_t v) { return _mm_set1_epi16(static_cast<short>(v)); }
// Four 16-bit values repeated over the vector, lane 0 first.
inline Vec Repeat4x16(uint32_t l0, uint32_t l1, uint32_t l2, uint32_t l3) {
    return _mm_setr_epi16(static_cast<short>(l0), static_cast<short>(l1), static_cast<short>(l2),
                          static_cast<short>(l3), static_cast<short>(l0), static_cast<short>(l1),
                          static_cast<short>(l2), static_cast<short>(l3));
}

// The first n (1..kPixels) 32-bit pixels at p, the other lanes zero; reads
// nothing beyond them.
inline Vec LoadPixels(const uint8_t* p, int n) {
    if (n >= 4) return Load(p);
    uint32_t last;
    std::memcpy(&last, p + 4 * (n - 1), 4);
    const Vec tail = _mm_cvtsi32_si128(static_cast<int>(last));
    if (n == 1) return tail;
    const Vec pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return n == 2 ? pair : _mm_unpacklo_epi64(pair, tail);
}
// Stores the first n (1..kPixels) pixels of v at p, nothing beyond them.
inline void StorePixels(uint8_t* p, Vec v, int n) {
    if (n >= 4) return Store(p, v);
    if (n & 2) _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    if (n & 1) {
        const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(n == 3 ? _mm_srli_si128(v, 8) : v));
        std::memcpy(p + 4 * (n - 1), &last, 4);
    }
}
// kPixels mask bytes (0 or 0xFF each) spread over the 32-bit lanes.
inline Vec LoadByteMask(const uint8_t* m) {
    uint32_t bytes;
    std::memcpy(&bytes, m, 4);
    const Vec v = _mm_cvtsi32_si128(static_cast<int>(bytes));
    const Vec b16 = _mm_unpacklo_epi8(v, v);
    return _mm_unpacklo_epi16(b16, b16);
}

inline Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
inline Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
// ~a & b
inline Vec AndNot(Vec a, Vec b) { return _mm_andnot_si128(a, b); }
// Bytes of yes where mask is set, of no elsewhere.
inline Vec Select(Vec mask, Vec yes, Vec no) { return Or(And(mask, yes), AndNot(mask, no)); }
inline uint32_t MaskBits(Vec m) { return static_cast<uint32_t>(_mm_movemask_epi8(m)); }

inline Vec Add16(Vec a, Vec b) { return _mm_add_epi16(a, b); }
inline Vec Sub16(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
inline Vec MulLo16(Vec a, Vec b) { return _mm_mullo_epi16(a, b); }
inline Vec MulHiU16(Vec a, Vec b) { return _mm_mulhi_epu16(a, b); }
inline Vec MulHiS16(Vec a, Vec b) { return _mm_mulhi_epi16(a, b); }
template <int N>
inline Vec ShiftLeft16(Vec a) {
    return _mm_slli_epi16(a, N);
}
template <int N>
inline Vec ShiftRight16(Vec a) {
    return _mm_srli_epi16(a, N);
}
template <int N>
inline Vec ShiftRightSigned16(Vec a) {
    return _mm_srai_epi16(a, N);
}
inline Vec Equal16(Vec a, Vec b) { return _mm_cmpeq_epi16(a, b); }

inline Vec Add32(Vec a, Vec b) { return _mm_add_epi32(a, b); }
template <int N>
inline Vec ShiftLeft32(Vec a) {
    return _mm_slli_epi32(a, N);
}
template <int N>
inline Vec ShiftRight32(Vec a) {
    return _mm_srli_epi32(a, N);
}
inline Vec Equal32(Vec a, Vec b) { return _mm_cmpeq_epi32(a, b); }

inline Vec AddSaturate8(Vec a, Vec b) { return _mm_adds_epu8(a, b); }
inline Vec SubSaturate8(Vec a, Vec b) { return _mm_subs_epu8(a, b); }

// The bytes of pixels 0, 1 (Low) or 2, 3 (High) in 16-bit lanes; Pack
// undoes the pair. (In wider vectors the same holds per 128-bit half.)
inline Vec Low16(Vec v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline Vec High16(Vec v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
inline Vec Pack(Vec low, Vec high) { return _mm_packus_epi16(low, high); }
// Lane 3 of each group of four 16-bit lanes (a pixel's byte 3) over the group.
inline Vec SpreadLane3(Vec v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF); }
