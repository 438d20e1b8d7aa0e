// The 4:2:0 integer path on vectors, written once for every instruction set:
// included by yuv_convert_vector.cpp inside the namespace of a set, after
// its operations (Vec, kStep, YUV_MM, Zero, LoadLuma, LoadChroma, StoreQuads)
// and FactorPair (no include guard, no includes).
//
// Each 128-bit lane converts 16 pixels of each of two rows from 8 chroma
// samples, in 32-bit sums that are exactly the tables' sums:
//   Y table[y] + chroma term = 19070 * y - 19070 * 16 + term,
// the chroma terms from one multiply-add each on the pairs (2u', v'), with
// u' = U - 128 and v' = V - 128 (33062 u' = 16531 * 2u', and -6406 u' =
// -3203 * 2u', so every factor fits 16 bits). The arithmetic shift floors
// where the tables' division truncates; the two differ only for negative
// sums, which both clamp to 0. The saturating packs are the clamp table.

// Chroma terms of 8 (or 2 x 8) samples for one channel, each taken twice
// (the two pixels of a row a sample covers): 16 pixels in four quads.
struct ChannelTerms {
    Vec quad[4];
};

inline void SpreadTerms(Vec low, Vec high, ChannelTerms* out) {
    out->quad[0] = YUV_MM(unpacklo_epi32)(low, low);
    out->quad[1] = YUV_MM(unpackhi_epi32)(low, low);
    out->quad[2] = YUV_MM(unpacklo_epi32)(high, high);
    out->quad[3] = YUV_MM(unpackhi_epi32)(high, high);
}

// One channel of 16 pixels (per lane) as bytes: luma terms plus chroma terms,
// shifted, packed with saturation.
inline Vec ChannelBytes(const Vec (&luma)[4], const ChannelTerms& chroma) {
    Vec sums[4];
    for (int q = 0; q < 4; ++q) sums[q] = YUV_MM(srai_epi32)(YUV_MM(add_epi32)(luma[q], chroma.quad[q]), 14);
    return YUV_MM(packus_epi16)(YUV_MM(packs_epi32)(sums[0], sums[1]), YUV_MM(packs_epi32)(sums[2], sums[3]));
}

// One row of kStep pixels from its luma bytes and the chroma terms.
inline void ConvertStep(const std::uint8_t* luma, const ChannelTerms (&terms)[3], std::uint8_t* out) {
    const Vec zero = Zero();
    const Vec lumaFactor = YUV_MM(set1_epi32)(FactorPair(19070, 0));  // pairs (y, 0)
    const Vec y = LoadLuma(luma);
    const Vec y16[2] = {YUV_MM(unpacklo_epi8)(y, zero), YUV_MM(unpackhi_epi8)(y, zero)};
    Vec yTerms[4];
    for (int h = 0; h < 2; ++h) {
        yTerms[2 * h] = YUV_MM(madd_epi16)(YUV_MM(unpacklo_epi16)(y16[h], zero), lumaFactor);
        yTerms[2 * h + 1] = YUV_MM(madd_epi16)(YUV_MM(unpackhi_epi16)(y16[h], zero), lumaFactor);
    }
    const Vec r = ChannelBytes(yTerms, terms[0]);
    const Vec g = ChannelBytes(yTerms, terms[1]);
    const Vec b = ChannelBytes(yTerms, terms[2]);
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
    const Vec lumaOffset = YUV_MM(set1_epi32)(-19070 * 16);
    // Factors for the pairs (2u', v').
    const Vec toR = YUV_MM(set1_epi32)(FactorPair(0, 26148));
    const Vec toG = YUV_MM(set1_epi32)(FactorPair(-3203, -13320));
    const Vec toB = YUV_MM(set1_epi32)(FactorPair(16531, 0));
    const Vec chromaMid = YUV_MM(set1_epi16)(128);
    int x = 0;
    for (; x + kStep <= width; x += kStep) {
        const Vec u16 = LoadChroma(u + x / 2), v16 = LoadChroma(v + x / 2);
        const Vec uTwice =
            YUV_MM(sub_epi16)(YUV_MM(add_epi16)(u16, u16), YUV_MM(add_epi16)(chromaMid, chromaMid));
        const Vec vCentred = YUV_MM(sub_epi16)(v16, chromaMid);
        const Vec pairs[2] = {YUV_MM(unpacklo_epi16)(uTwice, vCentred),
                              YUV_MM(unpackhi_epi16)(uTwice, vCentred)};
        ChannelTerms terms[3];
        const Vec factors[3] = {toR, toG, toB};
        for (int c = 0; c < 3; ++c)
            SpreadTerms(YUV_MM(add_epi32)(YUV_MM(madd_epi16)(pairs[0], factors[c]), lumaOffset),
                        YUV_MM(add_epi32)(YUV_MM(madd_epi16)(pairs[1], factors[c]), lumaOffset), &terms[c]);
        ConvertStep(upper + x, terms, upperOut + 4 * x);
        if (lowerOut) ConvertStep(lower + x, terms, lowerOut + 4 * x);
    }
    return x;
}
