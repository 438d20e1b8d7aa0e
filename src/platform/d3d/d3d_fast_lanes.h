// The specialized span loops' shading of whole vectors of pixels, written
// once for two instruction sets: d3d_fast.cpp includes it inside a namespace
// per set, with D3D_LANES_AVX2 0 (SSE2: four pixels a vector) or 1 (AVX2:
// eight), and D3D_INLINE defined. No include guard, no includes: it sees the
// loops' enums, ClampIndex and ShadeRowPixels.
//
// A vector of texels is widened to 16-bit channels, half the pixels at a
// time (the byte unpacks work within each 128-bit block, and the pack puts
// the pixels back in their places); the commonest draw, the texture's colour
// blended by a whole-256 weight, takes each pixel's even and odd bytes as
// 16-bit lanes where they lie instead. The arithmetic is ShadePixel's, exact:
//  - a weight that is a whole multiple of 256 (the texel alpha, 255 read as
//    256, or the diffuse alpha) moves by w8 = weight / 256: the lerp is
//    d + floor((s - d) w8 / 256), one signed high multiply of (s - d) 128
//    by 2 w8; the addition's amount (s weight) >> 8 is s w8;
//  - the product of texel and diffuse alpha is a 16-bit weight w16 below
//    65,280: the high multiply takes it as signed, w16 - 65,536 when its top
//    bit is set, which is floor(x w16 / 65,536) - x: x is added back there;
//  - x / 255 truncated, for x up to 65,280, is (x + (x >> 8) + 1) >> 8, the
//    + 1 through the rounding average so that nothing wraps;
//  - the addition saturates in the unsigned pack.

#if D3D_LANES_AVX2
using Vec = __m256i;
constexpr int kPixels = 8;
#define D3D_MM(op) _mm256_##op
#define D3D_SI(op) _mm256_##op##_si256
#else
using Vec = __m128i;
constexpr int kPixels = 4;
#define D3D_MM(op) _mm_##op
#define D3D_SI(op) _mm_##op##_si128
#endif

D3D_INLINE Vec Zero() { return D3D_SI(setzero)(); }
D3D_INLINE Vec Load(const void* p) { return D3D_SI(loadu)(static_cast<const Vec*>(p)); }
D3D_INLINE void Store(void* p, Vec v) { D3D_SI(storeu)(static_cast<Vec*>(p), v); }
D3D_INLINE Vec Splat16(int v) { return D3D_MM(set1_epi16)(short(v)); }
D3D_INLINE Vec Splat32(uint32_t v) { return D3D_MM(set1_epi32)(int(v)); }
D3D_INLINE Vec And(Vec a, Vec b) { return D3D_SI(and)(a, b); }
D3D_INLINE Vec Or(Vec a, Vec b) { return D3D_SI(or)(a, b); }
D3D_INLINE Vec Add16(Vec a, Vec b) { return D3D_MM(add_epi16)(a, b); }
D3D_INLINE Vec Sub16(Vec a, Vec b) { return D3D_MM(sub_epi16)(a, b); }
D3D_INLINE Vec MulLo16(Vec a, Vec b) { return D3D_MM(mullo_epi16)(a, b); }
D3D_INLINE Vec MulHiU16(Vec a, Vec b) { return D3D_MM(mulhi_epu16)(a, b); }
D3D_INLINE Vec MulHiS16(Vec a, Vec b) { return D3D_MM(mulhi_epi16)(a, b); }
D3D_INLINE Vec Equal16(Vec a, Vec b) { return D3D_MM(cmpeq_epi16)(a, b); }
D3D_INLINE Vec Greater16(Vec a, Vec b) { return D3D_MM(cmpgt_epi16)(a, b); }
D3D_INLINE Vec Greater32(Vec a, Vec b) { return D3D_MM(cmpgt_epi32)(a, b); }
D3D_INLINE Vec Low8To16(Vec v) { return D3D_MM(unpacklo_epi8)(v, Zero()); }
D3D_INLINE Vec High8To16(Vec v) { return D3D_MM(unpackhi_epi8)(v, Zero()); }
D3D_INLINE Vec Pack16To8(Vec lo, Vec hi) { return D3D_MM(packus_epi16)(lo, hi); }
// 16-bit masks (each pixel's four lanes alike) as the pixels' 32-bit masks.
D3D_INLINE Vec PackMasks(Vec lo, Vec hi) { return D3D_MM(packs_epi16)(lo, hi); }
// Each pixel's alpha lane in all four of its 16-bit lanes.
D3D_INLINE Vec SpreadAlpha(Vec h) { return D3D_MM(shufflehi_epi16)(D3D_MM(shufflelo_epi16)(h, 0xFF), 0xFF); }
// Shifts by a count the inlining makes a constant.
D3D_INLINE Vec ShiftLeft16(Vec v, int n) { return D3D_MM(slli_epi16)(v, n); }
D3D_INLINE Vec ShiftRight16(Vec v, int n) { return D3D_MM(srli_epi16)(v, n); }
D3D_INLINE Vec ShiftRightSigned16(Vec v, int n) { return D3D_MM(srai_epi16)(v, n); }
D3D_INLINE Vec ShiftLeft32(Vec v, int n) { return D3D_MM(slli_epi32)(v, n); }
D3D_INLINE Vec ShiftRight32(Vec v, int n) { return D3D_MM(srli_epi32)(v, n); }
D3D_INLINE Vec Div255(Vec x) {
    return ShiftRight16(D3D_MM(avg_epu16)(Add16(x, ShiftRight16(x, 8)), Zero()), 7);
}
#if D3D_LANES_AVX2
// Each pixel's alpha byte in both 16-bit lanes of the pixel.
D3D_INLINE Vec AlphaInLanes(Vec s) {
    constexpr char z = -128;  // an index with its top bit set gives 0
    return _mm256_shuffle_epi8(s, _mm256_setr_epi8(3, z, 3, z, 7, z, 7, z, 11, z, 11, z, 15, z, 15, z,  //
                                                   3, z, 3, z, 7, z, 7, z, 11, z, 11, z, 15, z, 15, z));
}
D3D_INLINE Vec Select(Vec mask, Vec yes, Vec no) { return _mm256_blendv_epi8(no, yes, mask); }
// Whether every bit of mask is set in v; whether none is.
D3D_INLINE bool AllSet(Vec v, Vec mask) { return _mm256_testc_si256(v, mask) != 0; }
D3D_INLINE bool NoneSet(Vec v, Vec mask) { return _mm256_testz_si256(v, mask) != 0; }
#else
D3D_INLINE Vec AlphaInLanes(Vec s) {
    const Vec odd = ShiftRight16(s, 8);  // green and alpha in the 16-bit lanes
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(odd, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
}
D3D_INLINE Vec Select(Vec mask, Vec yes, Vec no) { return Or(And(mask, yes), _mm_andnot_si128(mask, no)); }
D3D_INLINE bool AllSet(Vec v, Vec mask) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(And(v, mask), mask)) == 0xFFFF;
}
D3D_INLINE bool NoneSet(Vec v, Vec mask) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(And(v, mask), Zero())) == 0xFFFF;
}
#endif
#undef D3D_MM
#undef D3D_SI

// What a draw's pixels share, splatted once per run.
struct GroupConsts {
    Vec opaque;          // or'ed into texels that have no alpha of their own
    Vec colour;          // the colour bytes of a pixel
    Vec alphaBytes;      // the alpha bytes
    Vec lowByte;         // the low byte of a 32-bit lane
    Vec diffuse;         // blue, green, red, 0 in the 16-bit lanes of each pixel
    Vec diffuseW8;       // the diffuse alpha
    Vec diffuseW16;      // the diffuse alpha times 256
    Vec below16;         // threshold - 1: a test passes above it
    Vec below32;         // the same in 32-bit lanes
    bool diffusePasses;  // the diffuse alpha passes the test
};

D3D_INLINE GroupConsts MakeGroupConsts(const FastShade& k, const int32_t diffuse[4]) {
    GroupConsts c;
    c.opaque = Splat32(k.textureAlpha ? 0u : 0xFF000000u);
    c.colour = Splat32(0x00FFFFFF);
    c.alphaBytes = Splat32(0xFF000000u);
    c.lowByte = Splat32(0xFF);
    const uint64_t bgr0 = uint64_t(uint16_t(diffuse[2])) | uint64_t(uint16_t(diffuse[1])) << 16 |
                          uint64_t(uint16_t(diffuse[0])) << 32;
#if D3D_LANES_AVX2
    c.diffuse = _mm256_set1_epi64x(int64_t(bgr0));
#else
    c.diffuse = _mm_set1_epi64x(int64_t(bgr0));
#endif
    c.diffuseW8 = Splat16(diffuse[3]);
    c.diffuseW16 = Splat16(diffuse[3] << 8);
    c.below16 = Splat16(int(k.threshold) - 1);
    c.below32 = Splat32(k.threshold - 1);
    c.diffusePasses = uint32_t(diffuse[3]) >= k.threshold;
    return c;
}

// Half the pixels, as 16-bit channels s (the texels) and d (the
// destination): the new channels, and in pass the pixels whose alpha passes
// the test (the texel times diffuse alpha only).
template <Colour C, Alpha A, Blend B, bool Test>
D3D_INLINE Vec ShadeHalf(const GroupConsts& c, Vec s, Vec d, Vec* pass) {
    const Vec a = SpreadAlpha(s);
    // The weight: w8 out of 256, or w16 out of 65,536.
    Vec w8 = Zero(), w16 = Zero();
    if constexpr (A == kTextureAlpha)
        w8 = Sub16(a, Equal16(a, Splat16(255)));
    else if constexpr (A == kDiffuseAlpha)
        w8 = c.diffuseW8;
    else
        w16 = Select(Equal16(a, Splat16(255)), c.diffuseW16, MulLo16(a, c.diffuseW8));
    if constexpr (Test && A == kTextureTimesDiffuseAlpha) *pass = Greater16(ShiftRight16(w16, 8), c.below16);
    Vec colour = s;
    if constexpr (C == kTextureTimesDiffuse) colour = Div255(MulLo16(s, c.diffuse));
    if constexpr (B == kNoBlend) {
        return colour;
    } else if constexpr (B == kLerp) {
        const Vec x = Sub16(colour, d);
        if constexpr (A == kTextureTimesDiffuseAlpha)
            return Add16(d, Add16(MulHiS16(x, w16), And(x, ShiftRightSigned16(w16, 15))));
        else
            return Add16(d, MulHiS16(ShiftLeft16(x, 7), Add16(w8, w8)));
    } else {
        Vec amount;
        if constexpr (A == kTextureTimesDiffuseAlpha)
            amount = Or(ShiftLeft16(MulHiU16(colour, w16), 8), ShiftRight16(MulLo16(colour, w16), 8));
        else
            amount = MulLo16(colour, w8);
        return Add16(d, Div255(amount));
    }
}

// The texels' colour blended over d by a weight w8 out of 256 in every
// 16-bit lane of its pixel (ShadeHalf's lerp): red and blue as the even
// bytes of each pixel, green and alpha as the odd ones, with no unpacking.
D3D_INLINE Vec LerpInPlace(const GroupConsts& c, Vec s, Vec d, Vec w8) {
    const Vec evenBytes = Splat32(0x00FF00FF), w2 = Add16(w8, w8);
    const Vec dEven = And(d, evenBytes), dOdd = ShiftRight16(d, 8);
    const Vec even = Add16(dEven, MulHiS16(ShiftLeft16(Sub16(And(s, evenBytes), dEven), 7), w2));
    const Vec odd = Add16(dOdd, MulHiS16(ShiftLeft16(Sub16(ShiftRight16(s, 8), dOdd), 7), w2));
    return Or(even, ShiftLeft32(And(odd, c.lowByte), 8));
}

// kPixels destination pixels, read and written whole.
struct WholePixels {
    uint32_t* at;
    D3D_INLINE Vec Read() const { return Load(at); }
    D3D_INLINE void Write(Vec v) const { Store(at, v); }
};

// kPixels texels s (32-bit, their alpha byte meaningful only with the
// texture's alpha) shaded over the destination pixels (WholePixels or the
// like): ShadePixel on each. The destination is read only where its pixels
// count, and left unwritten where none changes.
template <Colour C, Alpha A, Blend B, bool Test, class Pixels>
D3D_INLINE void ShadeGroup(const GroupConsts& c, Vec s, const Pixels& dest) {
    s = Or(s, c.opaque);
    Vec pass = Zero();
    if constexpr (Test && A == kTextureAlpha) {
        pass = Greater32(ShiftRight32(s, 24), c.below32);
        if (NoneSet(pass, pass)) return;
    }
    if constexpr (Test && A == kDiffuseAlpha) {
        if (!c.diffusePasses) return;
    }
    // Clear texels add nothing and blend nothing in (a pixel they pass still
    // loses its top byte).
    if constexpr (A != kDiffuseAlpha && B != kNoBlend) {
        if (NoneSet(s, c.alphaBytes)) {
            if constexpr (!Test) dest.Write(And(dest.Read(), c.colour));
            return;
        }
    }
    if constexpr (A == kTextureAlpha && B != kAdd && C == kTextureColour && !Test) {
        if (AllSet(s, c.alphaBytes)) return dest.Write(And(s, c.colour));
    }
    const Vec d = dest.Read();
    Vec shaded;
    if constexpr (C == kTextureColour && B == kLerp && A != kTextureTimesDiffuseAlpha) {
        // The blend by a whole multiple of 256, the commonest draw, in place.
        Vec w8 = c.diffuseW8;
        if constexpr (A == kTextureAlpha) {
            const Vec a = AlphaInLanes(s);
            w8 = Sub16(a, Equal16(a, Splat16(255)));
        }
        shaded = LerpInPlace(c, s, d, w8);
    } else {
        Vec passLow = Zero(), passHigh = Zero();
        const Vec low = ShadeHalf<C, A, B, Test>(c, Low8To16(s), Low8To16(d), &passLow);
        const Vec high = ShadeHalf<C, A, B, Test>(c, High8To16(s), High8To16(d), &passHigh);
        shaded = And(Pack16To8(low, high), c.colour);
        if constexpr (Test && A == kTextureTimesDiffuseAlpha) pass = PackMasks(passLow, passHigh);
    }
    if constexpr (Test && A != kDiffuseAlpha) shaded = Select(pass, shaded, d);
    dest.Write(shaded);
}

#if D3D_LANES_AVX2
// The first of kPixels destination pixels; the others are neither read nor
// written.
struct FirstPixels {
    int* at;
    Vec lanes;
    D3D_INLINE Vec Read() const { return _mm256_maskload_epi32(at, lanes); }
    D3D_INLINE void Write(Vec v) const { _mm256_maskstore_epi32(at, lanes, v); }
};
#endif

// A row of count texels (32-bit, one per pixel) over dst: the whole vectors
// of it, and with AVX2 the rest as part of one; returns how many pixels
// were done.
template <Colour C, Alpha A, Blend B, bool Test>
D3D_INLINE int ShadeRowGroups(const GroupConsts& c, const uint8_t* row, uint32_t* dst, int count) {
    int i = 0;
    for (; i + kPixels <= count; i += kPixels)
        ShadeGroup<C, A, B, Test>(c, Load(row + ptrdiff_t(i) * 4), WholePixels{dst + i});
#if D3D_LANES_AVX2
    // The texels beyond the row read as zeros, which only ever make a group
    // take its longer way.
    if (i < count) {
        const Vec lanes =
            _mm256_cmpgt_epi32(_mm256_set1_epi32(count - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const Vec s = _mm256_maskload_epi32(reinterpret_cast<const int*>(row + ptrdiff_t(i) * 4), lanes);
        ShadeGroup<C, A, B, Test>(c, s, FirstPixels{reinterpret_cast<int*>(dst + i), lanes});
        i = count;
    }
#endif
    return i;
}

// The same as a function of its own (the AVX2 one is called from code built
// without AVX2).
template <Colour C, Alpha A, Blend B, bool Test>
int ShadeRowVectors(const FastShade& k, const int32_t diffuse[4], const uint8_t* row, uint32_t* dst,
                    int count) {
    return ShadeRowGroups<C, A, B, Test>(MakeGroupConsts(k, diffuse), row, dst, count);
}

// A sprite's rows of 32-bit texels, each read one texel per pixel from
// column x0 of the texture row its position lies on (clamped).
template <Colour C, Alpha A, Blend B, bool Test>
void ShadeTexelRows(const FastShade& k, const int32_t diffuse[4], const FastRun& run, int64_t x0) {
    const GroupConsts c = MakeGroupConsts(k, diffuse);
    // Kept here, where the pixel writes cannot be taken to change them.
    const uint8_t* const texels = k.texels + ptrdiff_t(x0) * 4;
    const ptrdiff_t texelPitch = k.pitch, pitch = run.pitch, rowDv = run.rowDv;
    const int height = k.height, count = run.count, rows = run.rows;
    uint32_t* dst = run.dst;
    int64_t v = run.v;
    for (int r = 0; r < rows; ++r, dst += pitch, v += rowDv) {
        const uint8_t* row = texels + ptrdiff_t(ClampIndex(v >> 16, height)) * texelPitch;
        const int done = ShadeRowGroups<C, A, B, Test>(c, row, dst, count);
        ShadeRowPixels<C, A, B, Test>(k, diffuse, row, dst, done, count);
    }
}
