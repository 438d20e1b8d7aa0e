// 512-bit loops of the AVX-512 form, for the draws where the 256-bit kernel
// runs out of registers and instructions: add and subtract of straight-alpha
// texels, whose amount takes two high products, the alpha spread and the
// opaque texels' select per vector. Sixteen pixels a step, the select by a
// lane mask, the mask-and-or in one ternary logic instruction. Included by
// pixel_vector.h inside namespace PixelVectors::Avx512, within the region
// compiled for AVX-512 (no include guard, no includes of its own). Every
// other draw of the form runs the AVX2 kernel.
//
// The amount is the kernel's (pixel_vector_body.h, AmountInPlace): blue and
// red from the high product of their 16-bit lanes, green as green * 256
// with the 8 bits below it masked off, byte 3 zero; the weight a * p.

using Vec = __m512i;

// Rows at least this wide store whole cache lines (see AddSubRowsAt).
constexpr int kAlignedFrom = 64;

// Whether the unscaled draw has a 512-bit loop for this combination.
template <class S, int Mode, bool White, bool Graph, Form F>
constexpr bool HasBlitRows() {
    return S::k32 && S::kAlpha && !S::kPalette && (Mode == BlendKernel::kAdd || Mode == BlendKernel::kSub) &&
           White && !Graph && F == Form::General;
}

// Each channel x of the texels s scaled by p / 255, truncated (the
// BlendMulTable entry), byte 3 zero: what the transparency flag makes of an
// opaque texel's amount. pEven holds p in both 16-bit lanes, pOdd in the low
// lane only.
inline Vec ScaledByParam(Vec s, Vec pEven, Vec pOdd) {
    const Vec one = _mm512_set1_epi16(1);
    const auto div255 = [&](Vec x, Vec p) {
        const Vec t = _mm512_mullo_epi16(x, p);
        return _mm512_srli_epi16(_mm512_add_epi16(_mm512_add_epi16(t, one), _mm512_srli_epi16(t, 8)), 8);
    };
    const Vec even = div255(_mm512_and_si512(s, _mm512_set1_epi32(0x00FF00FF)), pEven);
    const Vec odd = div255(_mm512_srli_epi16(s, 8), pOdd);
    return _mm512_or_si512(even, _mm512_slli_epi16(odd, 8));
}

// Add (or subtract) rows of 32-bit alpha texels, white, no blend graph, at
// parameter p (FullParam: p = 255). Alpha 0 adds nothing; with Trans an
// opaque texel adds x * p / 255; every other texel floor(x * a * p / 65536).
template <int Mode, bool Trans, bool FullParam>
void AddSubRowsAt(const BlitJob& j) {
    const uint32_t p = j.k.Param;
    const Vec alphaBytes = _mm512_set1_epi32(static_cast<int>(0xFF000000));
    const Vec colourBytes = _mm512_set1_epi32(0x00FFFFFF);
    const Vec evenBytes = _mm512_set1_epi32(0x00FF00FF);
    const Vec greenBytes = _mm512_set1_epi32(0x0000FF00);
    const Vec param = _mm512_set1_epi16(static_cast<short>(p));
    const Vec paramOdd = _mm512_set1_epi32(static_cast<int>(p));
    // Byte 3 of each pixel into the low byte of both of its 16-bit lanes
    // (an index with its top bit set gives zero; indices count within each
    // 128-bit quarter).
    const long long low = static_cast<long long>(0x8007800780038003ull);
    const long long high = static_cast<long long>(0x800F800F800B800Bull);
    const Vec spread = _mm512_set4_epi64(high, low, high, low);

    // The result for the sixteen texels s onto the destination at dp, or
    // for the first of them that lanes marks (the masked load touches no
    // others).
    const auto blendTexels = [&](const uint8_t* dp, Vec s, Vec& out, auto whole,
                                 __mmask16 lanes) PIXEL_INLINE_LAMBDA {
        constexpr bool kWhole = decltype(whole)::value;
        const Vec w = _mm512_mullo_epi16(_mm512_shuffle_epi8(s, spread), param);
        // even | (green & greenBytes)
        Vec r = _mm512_ternarylogic_epi32(_mm512_mulhi_epu16(_mm512_and_si512(s, evenBytes), w),
                                          _mm512_mulhi_epu16(_mm512_and_si512(s, greenBytes), w), greenBytes,
                                          0xF8);
        if constexpr (Trans) {
            const __mmask16 opaque = _mm512_cmpge_epu32_mask(s, alphaBytes);
            if constexpr (FullParam)
                r = _mm512_mask_and_epi32(r, opaque, s, colourBytes);
            else if (opaque)
                r = _mm512_mask_mov_epi32(r, opaque, ScaledByParam(s, param, paramOdd));
        }
        const Vec d = kWhole ? _mm512_loadu_si512(dp) : _mm512_maskz_loadu_epi32(lanes, dp);
        out = Mode == BlendKernel::kAdd ? _mm512_adds_epu8(d, r) : _mm512_subs_epu8(d, r);
    };
    // The same, loading the texels; false when every texel is clear, so
    // there is nothing to store (or the lanes marked none).
    const auto blend = [&](const uint8_t* dp, const uint8_t* sp, Vec& out, auto whole,
                           __mmask16 lanes) PIXEL_INLINE_LAMBDA {
        constexpr bool kWhole = decltype(whole)::value;
        const Vec s = kWhole ? _mm512_loadu_si512(sp) : _mm512_maskz_loadu_epi32(lanes, sp);
        if (!_mm512_test_epi32_mask(s, alphaBytes)) return false;  // every texel clear (or absent)
        blendTexels(dp, s, out, whole, lanes);
        return true;
    };
    const auto whole = [&](uint8_t* dp, const uint8_t* sp) PIXEL_INLINE_LAMBDA {
        Vec out;
        if (blend(dp, sp, out, std::true_type{}, 0xFFFF)) _mm512_storeu_si512(dp, out);
    };

    // Rows of 64 pixels or more: one row, or two rows whose destinations
    // start at the same place within a cache line, side by side. A 64-byte
    // store that straddles two cache lines costs about twice one that does
    // not, so the stores go to whole lines: each row's first and last
    // sixteen pixels are blended as unaligned groups, the pixels between as
    // aligned ones. The end groups overlap their neighbours, so they are
    // blended from the destination as it was and stored last: every pixel's
    // result depends only on its own texel and its own first value, so the
    // overlapped pixels get the same bytes twice. The aligned groups are not
    // tested for clear texels (a clear texel adds nothing, so its pixel is
    // stored as it was): the test and its branch cost more than the stores
    // they save, and two rows in step keep more cache lines in flight.
    const auto wideRows = [&](uint8_t* d0, const uint8_t* s0, uint8_t* d1, const uint8_t* s1,
                              auto twoRows) PIXEL_INLINE_LAMBDA {
        constexpr bool kTwo = decltype(twoRows)::value;
        const int first = static_cast<int>((64 - (reinterpret_cast<uintptr_t>(d0) & 63)) & 63) >> 2;
        const int last = j.width - 16;
        const int end = first + ((j.width - first) & ~15);
        Vec head0 = _mm512_setzero_si512(), tail0 = head0, head1 = head0, tail1 = head0;
        const bool storeHead0 = first != 0 && blend(d0, s0, head0, std::true_type{}, 0xFFFF);
        const bool storeHead1 = kTwo && first != 0 && blend(d1, s1, head1, std::true_type{}, 0xFFFF);
        const bool storeTail0 =
            end != j.width && blend(d0 + 4 * last, s0 + 4 * last, tail0, std::true_type{}, 0xFFFF);
        const bool storeTail1 =
            kTwo && end != j.width && blend(d1 + 4 * last, s1 + 4 * last, tail1, std::true_type{}, 0xFFFF);
        for (int x = first; x < end; x += 16) {
            Vec out0, out1;
            blendTexels(d0 + 4 * x, _mm512_loadu_si512(s0 + 4 * x), out0, std::true_type{}, 0xFFFF);
            if constexpr (kTwo)
                blendTexels(d1 + 4 * x, _mm512_loadu_si512(s1 + 4 * x), out1, std::true_type{}, 0xFFFF);
            _mm512_storeu_si512(d0 + 4 * x, out0);
            if constexpr (kTwo) _mm512_storeu_si512(d1 + 4 * x, out1);
        }
        if (storeHead0) _mm512_storeu_si512(d0, head0);
        if (storeHead1) _mm512_storeu_si512(d1, head1);
        if (storeTail0) _mm512_storeu_si512(d0 + 4 * last, tail0);
        if (storeTail1) _mm512_storeu_si512(d1 + 4 * last, tail1);
    };

    for (int y = 0; y < j.height; ++y) {
        uint8_t* dp = j.dst + y * j.dstPitch;
        const uint8_t* sp = j.src + y * j.srcPitch;
        if (j.width < kAlignedFrom) {
            const int groups = j.width & ~15;
            for (int x = 0; x < groups; x += 16) whole(dp + 4 * x, sp + 4 * x);
            // The row's last pixels by lane mask (masked stores are slow: one a row).
            if (const auto rest = static_cast<__mmask16>((1u << (j.width & 15)) - 1)) {
                Vec out;
                if (blend(dp + 4 * groups, sp + 4 * groups, out, std::false_type{}, rest))
                    _mm512_mask_storeu_epi32(dp + 4 * groups, rest, out);
            }
        } else if (y + 1 < j.height &&
                   ((reinterpret_cast<uintptr_t>(dp + j.dstPitch) ^ reinterpret_cast<uintptr_t>(dp)) & 63) ==
                       0) {
            wideRows(dp, sp, dp + j.dstPitch, sp + j.srcPitch, std::true_type{});
            ++y;
        } else {
            wideRows(dp, sp, dp, sp, std::false_type{});
        }
    }
}

template <int Mode, bool Trans>
void AddSubRows(const BlitJob& j) {
    if (j.k.Param == 255)
        AddSubRowsAt<Mode, Trans, true>(j);
    else
        AddSubRowsAt<Mode, Trans, false>(j);
}
