// The vector operations that are the same instruction on every vector width,
// written once: the including set defines PIXEL_MM(op) as its intrinsic of
// op (_mm_op, _mm256_op) and PIXEL_SI(op) as its whole-register form
// (_mm_op_si128, _mm256_op_si256), and Vec. Included by pixel_vector_ops_*.h
// (no include guard, no includes of its own); undefines both macros.

PIXEL_INLINE Vec Zero() { return PIXEL_SI(setzero)(); }
PIXEL_INLINE Vec Load(const void* p) { return PIXEL_SI(loadu)(static_cast<const Vec*>(p)); }
PIXEL_INLINE void Store(void* p, Vec v) { PIXEL_SI(storeu)(static_cast<Vec*>(p), v); }
PIXEL_INLINE Vec Splat32(uint32_t v) { return PIXEL_MM(set1_epi32)(static_cast<int>(v)); }
PIXEL_INLINE Vec Splat16(uint32_t v) { return PIXEL_MM(set1_epi16)(static_cast<short>(v)); }

PIXEL_INLINE Vec And(Vec a, Vec b) { return PIXEL_SI(and)(a, b); }
PIXEL_INLINE Vec Or(Vec a, Vec b) { return PIXEL_SI(or)(a, b); }
// ~a & b
PIXEL_INLINE Vec AndNot(Vec a, Vec b) { return PIXEL_SI(andnot)(a, b); }
PIXEL_INLINE uint32_t MaskBits(Vec m) { return static_cast<uint32_t>(PIXEL_MM(movemask_epi8)(m)); }

PIXEL_INLINE Vec Add16(Vec a, Vec b) { return PIXEL_MM(add_epi16)(a, b); }
PIXEL_INLINE Vec Sub16(Vec a, Vec b) { return PIXEL_MM(sub_epi16)(a, b); }
PIXEL_INLINE Vec MulLo16(Vec a, Vec b) { return PIXEL_MM(mullo_epi16)(a, b); }
PIXEL_INLINE Vec MulHiU16(Vec a, Vec b) { return PIXEL_MM(mulhi_epu16)(a, b); }
PIXEL_INLINE Vec MulHiS16(Vec a, Vec b) { return PIXEL_MM(mulhi_epi16)(a, b); }
template <int N>
PIXEL_INLINE Vec ShiftLeft16(Vec a) {
    return PIXEL_MM(slli_epi16)(a, N);
}
template <int N>
PIXEL_INLINE Vec ShiftRight16(Vec a) {
    return PIXEL_MM(srli_epi16)(a, N);
}
template <int N>
PIXEL_INLINE Vec ShiftRightSigned16(Vec a) {
    return PIXEL_MM(srai_epi16)(a, N);
}
PIXEL_INLINE Vec Equal16(Vec a, Vec b) { return PIXEL_MM(cmpeq_epi16)(a, b); }

PIXEL_INLINE Vec Add32(Vec a, Vec b) { return PIXEL_MM(add_epi32)(a, b); }
PIXEL_INLINE Vec Sub32(Vec a, Vec b) { return PIXEL_MM(sub_epi32)(a, b); }
template <int N>
PIXEL_INLINE Vec ShiftLeft32(Vec a) {
    return PIXEL_MM(slli_epi32)(a, N);
}
template <int N>
PIXEL_INLINE Vec ShiftRight32(Vec a) {
    return PIXEL_MM(srli_epi32)(a, N);
}
template <int N>
PIXEL_INLINE Vec ShiftRightSigned32(Vec a) {
    return PIXEL_MM(srai_epi32)(a, N);
}
PIXEL_INLINE Vec Equal32(Vec a, Vec b) { return PIXEL_MM(cmpeq_epi32)(a, b); }

PIXEL_INLINE Vec Equal8(Vec a, Vec b) { return PIXEL_MM(cmpeq_epi8)(a, b); }
PIXEL_INLINE Vec AddSaturate8(Vec a, Vec b) { return PIXEL_MM(adds_epu8)(a, b); }
PIXEL_INLINE Vec SubSaturate8(Vec a, Vec b) { return PIXEL_MM(subs_epu8)(a, b); }

#undef PIXEL_MM
#undef PIXEL_SI
