// The 4:2:0 integer path on vectors, written once for every instruction set:
// included by yuv_convert_vector.cpp inside the namespace of a set, after
// its operations (Vec, kStep, YUV_MM, Zero, And, Or, LoadLuma, LoadChroma,
// StoreQuads) and FactorPair (no include guard, no includes).
//
// Each 128-bit lane converts 16 pixels of each of two rows from 8 chroma
// samples, in 32-bit sums that are exactly the tables' sums:
//   Y table[y] + chroma terms = 19070 * y - 19070 * 16 + terms.
// The chroma terms come from multiply-adds on the pairs (U, V), the tables'
// centring (- 128) folded into a constant; 33062 U, whose factor does not
// fit 16 bits, is 16531 U doubled. One multiply-add takes the luma term of
// a row's even pixels, another that of its odd pixels: the two pixels a
// chroma sample covers then sit in the same lane of two vectors, and the
// chroma terms need no spreading. The arithmetic shift floors where the
// tables' division truncates; the two differ only for negative sums, which
// both clamp to 0. The saturating pack is the clamp table.

// Added to every sum so that each shifted sum (-277 .. 534) is positive and
// its 32-bit lane holds nothing above its low 16 bits; taken off again in
// 16-bit lanes.
constexpr int kPositiveBias = 512;

// The chroma terms of one channel for 4 (per lane) chroma samples, halves 0
// and 1 of a step's 8, with the luma offset and the bias in.
struct ChannelTerms {
    Vec half[2];
};

// One channel of a row's 16 pixels (per lane) as bytes. even[h] and odd[h]
// hold the luma terms of pixels 8h + 0, 2, 4, 6 and 8h + 1, 3, 5, 7.
YUV_INLINE Vec ChannelBytes(const Vec (&even)[2], const Vec (&odd)[2], const ChannelTerms& terms) {
    const Vec highHalves = YUV_MM(set1_epi32)(static_cast<int>(0xFFFF0000u));
    const Vec bias = YUV_MM(set1_epi16)(kPositiveBias);
    Vec pixels[2];
    for (int h = 0; h < 2; ++h) {
        // The even pixel's value in the low 16 bits, the odd one's (the sum
        // times 4, whose high half is the sum / 16384) in the high 16 bits.
        const Vec low = YUV_MM(srai_epi32)(YUV_MM(add_epi32)(even[h], terms.half[h]), 14);
        const Vec high = And(YUV_MM(slli_epi32)(YUV_MM(add_epi32)(odd[h], terms.half[h]), 2), highHalves);
        pixels[h] = YUV_MM(sub_epi16)(Or(low, high), bias);
    }
    return YUV_MM(packus_epi16)(pixels[0], pixels[1]);
}

// One row of kStep pixels from its luma bytes and the chroma terms.
YUV_INLINE void ConvertStep(const std::uint8_t* luma, const ChannelTerms (&terms)[3], std::uint8_t* out) {
    const Vec zero = Zero();
    const Vec y = LoadLuma(luma);
    const Vec y16[2] = {YUV_MM(unpacklo_epi8)(y, zero), YUV_MM(unpackhi_epi8)(y, zero)};
    const Vec evenFactor = YUV_MM(set1_epi32)(FactorPair(19070, 0));
    const Vec oddFactor = YUV_MM(set1_epi32)(FactorPair(0, 19070));
    const Vec even[2] = {YUV_MM(madd_epi16)(y16[0], evenFactor), YUV_MM(madd_epi16)(y16[1], evenFactor)};
    const Vec odd[2] = {YUV_MM(madd_epi16)(y16[0], oddFactor), YUV_MM(madd_epi16)(y16[1], oddFactor)};
    const Vec r = ChannelBytes(even, odd, terms[0]);
    const Vec g = ChannelBytes(even, odd, terms[1]);
    const Vec b = ChannelBytes(even, odd, terms[2]);
    const Vec opaque = YUV_MM(set1_epi8)(-1);
    // B, G, R, 255 in memory order.
    const Vec bgLow = YUV_MM(unpacklo_epi8)(b, g), bgHigh = YUV_MM(unpackhi_epi8)(b, g);
    const Vec raLow = YUV_MM(unpacklo_epi8)(r, opaque), raHigh = YUV_MM(unpackhi_epi8)(r, opaque);
    StoreQuads(out, YUV_MM(unpacklo_epi16)(bgLow, raLow), YUV_MM(unpackhi_epi16)(bgLow, raLow),
               YUV_MM(unpacklo_epi16)(bgHigh, raHigh), YUV_MM(unpackhi_epi16)(bgHigh, raHigh));
}

// Converts the first pixels of a row pair (the lower row only when lowerOut
// is set) in whole steps; returns how many: a multiple of kStep, at most
// width. Reads width luma and width / 2 chroma samples at most.
inline int ConvertRowPair(const std::uint8_t* upper, const std::uint8_t* lower, const std::uint8_t* u,
                          const std::uint8_t* v, std::uint8_t* upperOut, std::uint8_t* lowerOut, int width) {
    // What the sums add besides the multiply-adds: the luma offset, the
    // chroma centring and the bias (scaled by 16384, as the sums are).
    constexpr int kConstant = -19070 * 16 + kPositiveBias * 16384;
    const Vec toR = YUV_MM(set1_epi32)(FactorPair(0, 26148));
    const Vec toG = YUV_MM(set1_epi32)(FactorPair(-6406, -13320));
    const Vec toHalfB = YUV_MM(set1_epi32)(FactorPair(16531, 0));
    const Vec constR = YUV_MM(set1_epi32)(kConstant - 26148 * 128);
    const Vec constG = YUV_MM(set1_epi32)(kConstant + (6406 + 13320) * 128);
    const Vec constB = YUV_MM(set1_epi32)(kConstant - 33062 * 128);
    int x = 0;
    for (; x + kStep <= width; x += kStep) {
        const Vec u16 = LoadChroma(u + x / 2), v16 = LoadChroma(v + x / 2);
        ChannelTerms terms[3];
        for (int h = 0; h < 2; ++h) {
            const Vec pairs = h == 0 ? YUV_MM(unpacklo_epi16)(u16, v16) : YUV_MM(unpackhi_epi16)(u16, v16);
            terms[0].half[h] = YUV_MM(add_epi32)(YUV_MM(madd_epi16)(pairs, toR), constR);
            terms[1].half[h] = YUV_MM(add_epi32)(YUV_MM(madd_epi16)(pairs, toG), constG);
            const Vec halfB = YUV_MM(madd_epi16)(pairs, toHalfB);
            terms[2].half[h] = YUV_MM(add_epi32)(YUV_MM(add_epi32)(halfB, halfB), constB);
        }
        ConvertStep(upper + x, terms, upperOut + 4 * x);
        if (lowerOut) ConvertStep(lower + x, terms, lowerOut + 4 * x);
    }
    return x;
}
