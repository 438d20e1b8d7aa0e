// Vector forms of the hottest draw loops: 32-bit direct sources with white
// brightness and no blend graph, four pixels per step (eight for the add and
// subtract of an alpha source), and the keyed copy and
// halving form of 16-bit direct sources, eight per step, with SSE2 (part of
// every x86-64 processor). Each form gives, lane for lane, the result of the
// per-pixel kernel; the differential tests hold them to it. Without SSE2 no
// form is available and the scalar loops do everything.
#pragma once
#include <cstdint>
#include <type_traits>

#include "softrender/blend_kernel.h"
#include "softrender/draw_loops.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace BlitVector {

using BlendKernel::Form;
using BlendKernel::kAdd;
using BlendKernel::kBlend;
using BlendKernel::kCopy;
using BlendKernel::kSub;

#if defined(__SSE2__)

// Values fixed for a draw, as vectors.
struct VecSetup {
    __m128i p16;      // p in every 16-bit lane
    __m128i invP16;   // 256 - p
    __m128i key;      // the transparent colour in every 32-bit lane
    bool fullParam;   // p = 255
    __m128i key16;    // the transparent colour in every 16-bit lane
    bool key16Valid;  // the transparent colour fits in 16 bits
};

inline VecSetup MakeVecSetup(const BlendKernel::BlendSetup& k, uint32_t transColor) {
    return {_mm_set1_epi16(static_cast<short>(k.Param)),
            _mm_set1_epi16(static_cast<short>(256 - k.Param)),
            _mm_set1_epi32(static_cast<int>(transColor)),
            k.Param == 255,
            _mm_set1_epi16(static_cast<short>(transColor & 0xFFFF)),
            transColor <= 0xFFFF};
}

inline __m128i Lo16(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline __m128i Hi16(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
// Each pixel's byte 3 spread over its four 16-bit lanes.
inline __m128i Alpha16(__m128i px16) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(px16, 0xFF), 0xFF); }
inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}
inline __m128i ColourMask() { return _mm_set1_epi32(0x00FFFFFF); }
// Bytes 0-2 from colour, byte 3 from d.
inline __m128i KeepByte3(__m128i colour, __m128i d) { return Select(ColourMask(), colour, d); }

// (d * (256 - w) + s * w) >> 8 per 16-bit lane, w <= 256: Mix8.
inline __m128i Mix8(__m128i d, __m128i s, __m128i w, __m128i invW) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, invW), _mm_mullo_epi16(s, w)), 8);
}
// (d * 65536 + (s - d) * w) >> 16 per 16-bit lane, 1 <= w <= 65535: Mix16,
// as d * (65536 - w) + s * w with the carry of the low halves.
inline __m128i Mix16(__m128i d, __m128i s, __m128i w) {
    const __m128i u = _mm_sub_epi16(_mm_setzero_si128(), w);
    const __m128i lo1 = _mm_mullo_epi16(d, u), lo2 = _mm_mullo_epi16(s, w);
    const __m128i hi = _mm_add_epi16(_mm_mulhi_epu16(d, u), _mm_mulhi_epu16(s, w));
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i sum = _mm_add_epi16(lo1, lo2);
    const __m128i carry = _mm_cmplt_epi16(_mm_xor_si128(sum, bias), _mm_xor_si128(lo1, bias));
    return _mm_sub_epi16(hi, carry);
}
// p * x / 255 truncated per 16-bit lane (x, p <= 255): the BlendMulTable entry.
inline __m128i MulDiv255(__m128i x, __m128i p) {
    const __m128i t = _mm_mullo_epi16(x, p);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_set1_epi16(1)), _mm_srli_epi16(t, 8)), 8);
}
inline __m128i Pack(__m128i lo, __m128i hi) { return _mm_packus_epi16(lo, hi); }

// Lanes whose source alpha is 0, and lanes whose alpha is 255.
inline __m128i AlphaZero(__m128i s) { return _mm_cmpeq_epi32(_mm_srli_epi32(s, 24), _mm_setzero_si128()); }
inline __m128i AlphaFull(__m128i s) { return _mm_cmpeq_epi32(_mm_srli_epi32(s, 24), _mm_set1_epi32(255)); }

// The form of a mode on four source pixels s over four destination pixels d.
// Alpha: s carries alpha in byte 3. Trans: the transparency flag.
template <int Mode, bool Alpha, bool Trans, Form F>
struct Op32 {
    static constexpr bool kAvailable = false;
};

// kCopy. Without alpha only the keyed copy (the unkeyed one copies rows).
template <bool Trans>
struct Op32<kCopy, false, Trans, Form::General> {
    static constexpr bool kAvailable = Trans;
    static __m128i Apply(__m128i s, __m128i d, const VecSetup& v) {
        return Select(_mm_cmpeq_epi32(s, v.key), d, s);
    }
};
// Alpha 0 needs no lane of its own: a weight of 0 gives d back exactly.
template <bool Trans>
struct Op32<kCopy, true, Trans, Form::General> {
    static constexpr bool kAvailable = true;
    static __m128i Apply(__m128i s, __m128i d, const VecSetup&) {
        const __m128i full = Trans ? AlphaFull(s) : _mm_setzero_si128();
        const int fullBits = _mm_movemask_epi8(full);
        if (Trans && fullBits == 0xFFFF) return s;
        const __m128i s0 = Lo16(s), s1 = Hi16(s), a0 = Alpha16(s0), a1 = Alpha16(s1);
        const __m128i k256 = _mm_set1_epi16(256);
        const __m128i mixed = Pack(Mix8(Lo16(d), s0, a0, _mm_sub_epi16(k256, a0)),
                                   Mix8(Hi16(d), s1, a1, _mm_sub_epi16(k256, a1)));
        const __m128i r = KeepByte3(mixed, d);
        return fullBits ? Select(full, s, r) : r;
    }
};

// kBlend without alpha: the halving form or Mix8 with p; byte 3 kept by Mix8.
template <bool Trans, Form F>
struct Op32<kBlend, false, Trans, F> {
    static constexpr bool kAvailable = F != Form::Lerp6;
    static __m128i Apply(__m128i s, __m128i d, const VecSetup& v) {
        __m128i r;
        if constexpr (F == Form::Halve) {
            const __m128i m = _mm_set1_epi32(0x7F7F7F);
            r = _mm_add_epi32(_mm_and_si128(_mm_srli_epi32(s, 1), m), _mm_and_si128(_mm_srli_epi32(d, 1), m));
        } else {
            r = KeepByte3(
                Pack(Mix8(Lo16(d), Lo16(s), v.p16, v.invP16), Mix8(Hi16(d), Hi16(s), v.p16, v.invP16)), d);
        }
        return Trans ? Select(_mm_cmpeq_epi32(s, v.key), d, r) : r;
    }
};

// kBlend with alpha: an opaque pixel (with the flag) mixes by p, a
// translucent one by a * p out of 65536.
template <bool Trans>
struct Op32<kBlend, true, Trans, Form::General> {
    static constexpr bool kAvailable = true;
    static __m128i Apply(__m128i s, __m128i d, const VecSetup& v) {
        const __m128i zero = AlphaZero(s);
        const int zeroBits = _mm_movemask_epi8(zero);
        if (zeroBits == 0xFFFF) return d;
        const __m128i s0 = Lo16(s), s1 = Hi16(s), d0 = Lo16(d), d1 = Hi16(d);
        const __m128i w0 = _mm_mullo_epi16(Alpha16(s0), v.p16), w1 = _mm_mullo_epi16(Alpha16(s1), v.p16);
        // Alpha-0 lanes get a weight of 1 instead of 0; they are put back below.
        const __m128i z = _mm_setzero_si128();
        const __m128i v0 = _mm_sub_epi16(w0, _mm_cmpeq_epi16(w0, z)),
                      v1 = _mm_sub_epi16(w1, _mm_cmpeq_epi16(w1, z));
        const __m128i full = Trans ? AlphaFull(s) : _mm_setzero_si128();
        const int fullBits = _mm_movemask_epi8(full);
        __m128i r = d;
        if (fullBits != 0xFFFF) r = Pack(Mix16(d0, s0, v0), Mix16(d1, s1, v1));
        if (fullBits) {
            const __m128i opaque = Pack(Mix8(d0, s0, v.p16, v.invP16), Mix8(d1, s1, v.p16, v.invP16));
            r = fullBits == 0xFFFF ? opaque : Select(full, opaque, r);
        }
        r = KeepByte3(r, d);
        return zeroBits ? Select(zero, d, r) : r;
    }
    static __m128i Opaque(__m128i s, __m128i d, const VecSetup& v) {
        return KeepByte3(
            Pack(Mix8(Lo16(d), Lo16(s), v.p16, v.invP16), Mix8(Hi16(d), Hi16(s), v.p16, v.invP16)), d);
    }
};

// kAdd and kSub: the source scaled (by Mul(p) for an opaque or plain pixel,
// by a * p out of 65536 for a translucent one), then a saturating add or
// subtract of the three colour channels.
// Alpha 0 scales the source to nothing, so it needs no lane of its own.
template <int Mode, bool Alpha, bool Trans>
struct AddSub {
    // Mul(p, s) per channel; at p = 255 the source itself.
    static __m128i Scaled(__m128i s, const VecSetup& v) {
        if (v.fullParam) return s;
        return Pack(MulDiv255(Lo16(s), v.p16), MulDiv255(Hi16(s), v.p16));
    }
    static __m128i Apply(__m128i s, __m128i d, const VecSetup& v) {
        __m128i amount;
        if constexpr (Alpha) {
            const __m128i full = Trans ? AlphaFull(s) : _mm_setzero_si128();
            const int fullBits = _mm_movemask_epi8(full);
            if (fullBits == 0xFFFF) {
                amount = Scaled(s, v);
            } else {
                const __m128i s0 = Lo16(s), s1 = Hi16(s);
                const __m128i w0 = _mm_mullo_epi16(Alpha16(s0), v.p16),
                              w1 = _mm_mullo_epi16(Alpha16(s1), v.p16);
                amount = Pack(_mm_mulhi_epu16(s0, w0), _mm_mulhi_epu16(s1, w1));
                if (fullBits) amount = Select(full, Scaled(s, v), amount);
            }
        } else {
            amount = Scaled(s, v);
        }
        // A keyed texel adds or subtracts nothing.
        const __m128i byte3 = _mm_set1_epi32(static_cast<int>(0xFF000000));
        const __m128i keep = !Alpha && Trans ? _mm_or_si128(_mm_cmpeq_epi32(s, v.key), byte3) : byte3;
        amount = _mm_andnot_si128(keep, amount);
        return Mode == kAdd ? _mm_adds_epu8(d, amount) : _mm_subs_epu8(d, amount);
    }
    static __m128i Opaque(__m128i s, __m128i d, const VecSetup& v) {
        const __m128i amount = _mm_and_si128(Scaled(s, v), ColourMask());
        return Mode == kAdd ? _mm_adds_epu8(d, amount) : _mm_subs_epu8(d, amount);
    }
};
// kAdd and kSub over an alpha source, eight texels per step with one
// decision per step: all transparent is skipped, all opaque (with the flag)
// takes the plain scaled form, and anything else runs without further
// branches. A translucent texel adds s * (a * p) >> 16 per channel; an
// alpha-0 texel gets weight 0 and so adds nothing.
template <int Mode, bool Trans>
struct AddSubAlpha8 {
    // Mul(p, s) per channel, byte 3 zero; at p = 255 (Full) the source itself.
    template <bool Full>
    static __m128i Scaled(__m128i s, const VecSetup& v) {
        if constexpr (Full)
            return _mm_and_si128(s, ColourMask());
        else
            return _mm_and_si128(Pack(MulDiv255(Lo16(s), v.p16), MulDiv255(Hi16(s), v.p16)), ColourMask());
    }
    // The amount of four texels, byte 3 zero. Channels 0 and 2 are scaled in
    // the low bytes of the 16-bit lanes, channel 1 (and alpha, dropped) in
    // the high bytes.
    template <bool Full>
    static __m128i Amount(__m128i s, const VecSetup& v) {
        const __m128i a = _mm_srli_epi32(s, 24);
        __m128i w = _mm_mullo_epi16(_mm_or_si128(a, _mm_slli_epi32(a, 16)), v.p16);
        __m128i opaque = _mm_setzero_si128();
        if constexpr (Trans) {
            // With the flag an opaque texel is scaled by p alone.
            const __m128i full = _mm_cmpeq_epi32(a, _mm_set1_epi32(255));
            w = _mm_andnot_si128(full, w);
            opaque = _mm_and_si128(full, Scaled<Full>(s, v));
        }
        const __m128i even = _mm_mulhi_epu16(_mm_and_si128(s, _mm_set1_epi32(0x00FF00FF)), w);
        const __m128i odd = _mm_mulhi_epu16(_mm_srli_epi16(s, 8), w);
        const __m128i scaled =
            _mm_or_si128(even, _mm_and_si128(_mm_slli_epi16(odd, 8), _mm_set1_epi32(0x0000FF00)));
        return _mm_or_si128(scaled, opaque);
    }
    static __m128i Combine(__m128i d, __m128i amount) {
        return Mode == kAdd ? _mm_adds_epu8(d, amount) : _mm_subs_epu8(d, amount);
    }
    // Bits 3, 7, 11 and 15 of a byte mask: the alpha bytes of four texels.
    static constexpr int kAlphaBytes = 0x8888;
    template <bool Full>
    static int RunAs(uint8_t* dp, const uint8_t* sp, int width, const VecSetup& v) {
        const __m128i ones = _mm_set1_epi32(-1), zero = _mm_setzero_si128();
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + 4 * x));
            const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + 4 * x + 16));
            __m128i* out = reinterpret_cast<__m128i*>(dp + 4 * x);
            __m128i m0, m1;
            if (Trans && (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(s0, s1), ones)) & kAlphaBytes) ==
                             kAlphaBytes) {
                m0 = Scaled<Full>(s0, v);
                m1 = Scaled<Full>(s1, v);
            } else {
                if ((_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(s0, s1), zero)) & kAlphaBytes) ==
                    kAlphaBytes)
                    continue;
                m0 = Amount<Full>(s0, v);
                m1 = Amount<Full>(s1, v);
            }
            _mm_storeu_si128(out, Combine(_mm_loadu_si128(out), m0));
            _mm_storeu_si128(out + 1, Combine(_mm_loadu_si128(out + 1), m1));
        }
        return x;
    }
    static int Run(uint8_t* dp, const uint8_t* sp, int width, const VecSetup& v) {
        return v.fullParam ? RunAs<true>(dp, sp, width, v) : RunAs<false>(dp, sp, width, v);
    }
};

template <bool Alpha, bool Trans>
struct Op32<kAdd, Alpha, Trans, Form::General> : AddSub<kAdd, Alpha, Trans> {
    static constexpr bool kAvailable = true;
};
template <bool Alpha, bool Trans>
struct Op32<kSub, Alpha, Trans, Form::General> : AddSub<kSub, Alpha, Trans> {
    static constexpr bool kAvailable = true;
};

template <class S, int Mode, bool White, bool Graph, bool Trans, Form F>
constexpr bool HasVectorForm() {
    if constexpr (!S::k32 || S::kPalette || !White || Graph)
        return false;
    else
        return Op32<Mode, S::kAlpha, Trans, F>::kAvailable;
}

// Four source pixels s onto the four destination pixels at dp. Groups of
// texels that are all opaque or all transparent take a short way.
template <class S, int Mode, bool Trans, Form F>
inline void StepGroup(uint8_t* dp, __m128i s, const VecSetup& v) {
    using Op = Op32<Mode, S::kAlpha, Trans, F>;
    __m128i* out = reinterpret_cast<__m128i*>(dp);
    if constexpr (S::kAlpha) {
        const __m128i a = _mm_srli_epi32(s, 24);
        if constexpr (Trans) {
            // Four opaque texels: the opaque form alone (a copy does not read the destination).
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_set1_epi32(255))) == 0xFFFF) {
                if constexpr (Mode == kCopy)
                    _mm_storeu_si128(out, s);
                else
                    _mm_storeu_si128(out, Op::Opaque(s, _mm_loadu_si128(out), v));
                return;
            }
        }
        // Four fully transparent texels: nothing to read or write.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xFFFF) return;
    }
    _mm_storeu_si128(out, Op::Apply(s, _mm_loadu_si128(out), v));
}

// Runs the vector form over a row of contiguous pixels; returns the pixels done.
template <class S, int Mode, bool Trans, Form F>
int RunRow(uint8_t* dp, const uint8_t* sp, int width, const VecSetup& v) {
    int x = 0;
    if constexpr (S::kAlpha && (Mode == kAdd || Mode == kSub))
        x = AddSubAlpha8<Mode, Trans>::Run(dp, sp, width, v);
#pragma GCC unroll 2
    for (; x + 4 <= width; x += 4) {
        StepGroup<S, Mode, Trans, F>(dp + 4 * x,
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + 4 * x)), v);
    }
    return x;
}

// The same over sampled pixels: column offsets in bytes from the row start.
template <class S, int Mode, bool Trans, Form F>
int RunSampledRow(uint8_t* dp, const uint8_t* row, const int32_t* offsets, int width, const VecSetup& v) {
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i s = _mm_setr_epi32(static_cast<int>(DrawLoops::Load32(row + offsets[x])),
                                         static_cast<int>(DrawLoops::Load32(row + offsets[x + 1])),
                                         static_cast<int>(DrawLoops::Load32(row + offsets[x + 2])),
                                         static_cast<int>(DrawLoops::Load32(row + offsets[x + 3])));
        StepGroup<S, Mode, Trans, F>(dp + 4 * x, s, v);
    }
    return x;
}

// 16-bit direct sources without alpha: the keyed copy and the halving form,
// eight pixels per step. A key above 16 bits matches no pixel.
template <int Mode, bool Trans, Form F>
struct Op16 {
    static constexpr bool kAvailable =
        (Mode == kCopy && Trans && F == Form::General) || (Mode == kBlend && F == Form::Halve);
    static __m128i Apply(__m128i s, __m128i d, const VecSetup& v) {
        __m128i r = s;
        if constexpr (Mode == kBlend) {
            const __m128i m = _mm_set1_epi16(0x7BEF);
            r = _mm_add_epi16(_mm_and_si128(_mm_srli_epi16(s, 1), m), _mm_and_si128(_mm_srli_epi16(d, 1), m));
        }
        if constexpr (Trans) {
            if (v.key16Valid) r = Select(_mm_cmpeq_epi16(s, v.key16), d, r);
        }
        return r;
    }
};

template <class S, int Mode, bool White, bool Graph, bool Trans, Form F>
constexpr bool HasVectorForm16() {
    if constexpr (S::k32 || S::kPalette || S::kAlpha || !White || Graph)
        return false;
    else
        return Op16<Mode, Trans, F>::kAvailable;
}

template <int Mode, bool Trans, Form F>
int RunRow16(uint8_t* dp, const uint8_t* sp, int width, const VecSetup& v) {
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        __m128i* out = reinterpret_cast<__m128i*>(dp + 2 * x);
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + 2 * x));
        _mm_storeu_si128(out, Op16<Mode, Trans, F>::Apply(s, _mm_loadu_si128(out), v));
    }
    return x;
}

#else

struct VecSetup {};
inline VecSetup MakeVecSetup(const BlendKernel::BlendSetup&, uint32_t) { return {}; }
template <class S, int Mode, bool White, bool Graph, bool Trans, Form F>
constexpr bool HasVectorForm() {
    return false;
}
template <class S, int Mode, bool Trans, Form F>
int RunRow(uint8_t*, const uint8_t*, int, const VecSetup&) {
    return 0;
}
template <class S, int Mode, bool Trans, Form F>
int RunSampledRow(uint8_t*, const uint8_t*, const int32_t*, int, const VecSetup&) {
    return 0;
}
template <class S, int Mode, bool White, bool Graph, bool Trans, Form F>
constexpr bool HasVectorForm16() {
    return false;
}
template <int Mode, bool Trans, Form F>
int RunRow16(uint8_t*, const uint8_t*, int, const VecSetup&) {
    return 0;
}

#endif

}  // namespace BlitVector
