// The vector form of the blend kernel and the spans and draws built on it,
// written once over the operations of pixel_vector_ops_*.h. pixel_vector.h
// includes this inside the namespace of each instruction set, after that
// set's operations (no include guard, no includes of its own).
//
// Layout: a vector holds kPixels 32-bit pixels. For the arithmetic each half
// is widened to 16-bit lanes, four per pixel (blue, green, red, byte 3), so
// every channel formula of the scalar kernel runs on all channels of several
// pixels at once. Weights carry 0 in lane 3, which makes every mixing form
// give the destination's byte 3 back unchanged, as the scalar forms keep it.
//
// Every formula is the scalar kernel's, exactly: Mix8, Mix16 and Mix24 give
// the same floor of the same numerator (see each), and the divisions by 255
// are those of BlendMulTable. The differential tests hold every form to the
// scalar reference lane for lane.

using BlendKernel::Form;
using BlendKernel::kAdd;
using BlendKernel::kBlend;
using BlendKernel::kCopy;
using BlendKernel::kInvBlend;
using BlendKernel::kMultiply;
using BlendKernel::kProduct;
using BlendKernel::kSub;

// ------------------------------------------------------------ channel math

// d + floor((x - d) * w / 256) for w <= 256: the numerator d * 256 +
// (x - d) * w lies in 0..65280, so 16-bit wrap-around gives it exactly.
inline Vec Mix8(Vec d, Vec x, Vec w) {
    return ShiftRight16<8>(Add16(ShiftLeft16<8>(d), MulLo16(Sub16(x, d), w)));
}

// floor(delta * w / 65536) for a signed delta and 0 <= w < 65536. The signed
// high product reads w >= 32768 as w - 65536, which takes 65536 * delta off
// the product; adding delta back restores the exact floor.
inline Vec HighProduct(Vec delta, Vec w) {
    return Add16(MulHiS16(delta, w), And(delta, ShiftRightSigned16<15>(w)));
}

// d + floor((x - d) * w / 65536) for 0 <= w < 65536.
inline Vec Mix16(Vec d, Vec x, Vec w) { return Add16(d, HighProduct(Sub16(x, d), w)); }

// d + floor((x - d) * w / 2^24) for w = high * 65536 + low < 2^24: the
// numerator divided by 65536 is d * 256 + delta * high + floor(delta * low /
// 65536), which lies in 0..65280 and so is exact in 16-bit wrap-around.
inline Vec Mix24(Vec d, Vec x, Vec low, Vec high) {
    const Vec delta = Sub16(x, d);
    return ShiftRight16<8>(Add16(Add16(ShiftLeft16<8>(d), MulLo16(delta, high)), HighProduct(delta, low)));
}

// x * p / 255 truncated, for x * p <= 65025: the BlendMulTable entry.
inline Vec MulDiv255(Vec x, Vec p) {
    const Vec t = MulLo16(x, p);
    return ShiftRight16<8>(Add16(Add16(t, Splat16(1)), ShiftRight16<8>(t)));
}

// ---------------------------------------------------------- per-draw values

struct Consts {
    Vec param;        // p in the colour lanes, 0 in lane 3
    Vec bright;       // the brightness bytes in the colour lanes, 0 in lane 3
    Vec colourLanes;  // 0xFFFF in the colour lanes, 0 in lane 3
    Vec colourBytes;  // 0x00FFFFFF in every pixel
    Vec key;          // the transparent colour in every pixel
    const uint8_t* border;
};

inline Consts MakeConsts(const BlendKernel::BlendSetup& k, uint32_t key) {
    const uint32_t p = k.Param, b = k.DrawBright;
    return {Repeat4x16(p, p, p, 0),
            Repeat4x16(b & 0xFF, (b >> 8) & 0xFF, (b >> 16) & 0xFF, 0),
            Repeat4x16(0xFFFF, 0xFFFF, 0xFFFF, 0),
            Splat32(0x00FFFFFF),
            Splat32(key),
            k.Border};
}

// ------------------------------------------------------------- pixel forms

// One mode's form on whole vectors of pixels, every lane alike. N is the
// number of coverage factors (0, 1 or 2); w holds their product per lane,
// low and high half. Opaque marks, with N = 1, the lanes of opaque texels
// among translucent ones, which add and subtract scale by p / 255 instead of
// a * p / 65536; every other mode gives them the same result through a
// weight of 256 (see AlphaWeight).
template <int Mode, bool White, int N, bool Opaque = false>
struct Form32 {
    static Vec Source(const Consts& c, Vec raw) {
        Vec x = raw;
        if constexpr (Mode == kInvBlend) x = Sub16(Splat16(255), raw);
        if constexpr (!White) x = MulDiv255(x, c.bright);
        return x;
    }

    static Vec Half(const Consts& c, Vec raw, Vec d, Vec w, Vec opaque) {
        const Vec x = Source(c, raw);
        if constexpr (Mode == kCopy) {
            if constexpr (N == 0)
                return x;
            else if constexpr (N == 1)
                return Mix8(d, x, w);
            else
                return Mix16(d, x, w);
        } else if constexpr (Mode == kAdd || Mode == kSub) {
            // The amount; the saturating add or subtract follows on bytes.
            if constexpr (N == 0) {
                return MulDiv255(x, c.param);
            } else if constexpr (N == 1) {
                const Vec amount = MulHiU16(x, MulLo16(w, c.param));
                if constexpr (Opaque)
                    return Select(opaque, MulDiv255(x, c.param), amount);
                else
                    return amount;
            } else {
                return ShiftRight16<8>(MulHiU16(MulLo16(x, c.param), w));
            }
        } else if constexpr (Mode == kMultiply) {
            const Vec product = MulLo16(x, d);
            if constexpr (N == 0)
                return ShiftRight16<8>(product);
            else if constexpr (N == 1)
                return MulHiU16(product, w);
            else
                return ShiftRight16<8>(MulHiU16(product, w));
        } else {
            static_assert(Mode == kBlend || Mode == kInvBlend || Mode == kProduct,
                          "blend mode without a form");
            const Vec target = Mode == kProduct ? ShiftRight16<8>(MulLo16(x, d)) : x;
            if constexpr (N == 0)
                return Mix8(d, target, c.param);
            else if constexpr (N == 1)
                return Mix16(d, target, MulLo16(w, c.param));
            else
                return Mix24(d, target, MulLo16(w, c.param), MulHiU16(w, c.param));
        }
    }

    static Vec Pixels(const Consts& c, Vec s, Vec d, Vec wLow, Vec wHigh, Vec opaqueLow, Vec opaqueHigh) {
        if constexpr (Mode == kCopy && N == 0 && White) {
            return s;  // the whole texel, byte 3 included
        } else {
            const Vec r = Pack(Half(c, Low16(s), Low16(d), wLow, opaqueLow),
                               Half(c, High16(s), High16(d), wHigh, opaqueHigh));
            if constexpr (Mode == kAdd)
                return AddSaturate8(d, r);
            else if constexpr (Mode == kSub)
                return SubSaturate8(d, r);
            else if constexpr (Mode == kMultiply || (Mode == kCopy && N == 0))
                return Select(c.colourBytes, r, d);  // these forms compute no byte 3
            else
                return r;
        }
    }
};

// The halving form: each channel of s and d halved and added, byte 3 zero.
inline Vec Halve(Vec s, Vec d) {
    const Vec m = Splat32(0x7F7F7F);
    return Add32(And(ShiftRight32<1>(s), m), And(ShiftRight32<1>(d), m));
}

// How the texels of a span decide between skipped, opaque and translucent.
using PixelVectors::Texels;

// The blend-graph opacity of n pixels, repeated in each pixel's four bytes.
inline Vec GraphOpacity(const Consts& c, const uint8_t* graph, int n) {
    alignas(32) uint32_t t[kPixels] = {};
    for (int i = 0; i < n; ++i) t[i] = c.border[graph[i]] * 0x01010101u;
    return Load(t);
}

// The alpha weight of translucent texels in 16-bit lanes (lanes of one
// pixel alike, 0 in lane 3). With OpaqueAs256, alpha 255 counts as 256: a
// weight of 256 is the form without the alpha factor, exactly, in every mode
// but add and subtract (which select instead, see Form32). ByteThree also
// gives an opaque texel's byte 3 the weight 256, so that the copy takes the
// whole texel there as its opaque form does.
template <bool OpaqueAs256, bool ByteThree>
inline Vec AlphaWeight(const Consts& c, Vec raw16, Vec* opaque) {
    Vec a = SpreadLane3(raw16);
    if constexpr (OpaqueAs256) {
        *opaque = Equal16(a, Splat16(255));
        a = Sub16(a, *opaque);
        return And(a, ByteThree ? Or(c.colourLanes, *opaque) : c.colourLanes);
    } else {
        return And(a, c.colourLanes);
    }
}

// One group of n (1..kPixels) texels s onto the pixels at dp. graph: the
// blend-graph bytes under them; mask: their skip bytes (Masked).
template <int Mode, bool White, bool Graph, Texels T, Form F>
inline void Group(const Consts& c, uint8_t* dp, Vec s, const uint8_t* graph, const uint8_t* mask, int n) {
    constexpr int kGraph = Graph ? 1 : 0;
    using OpaqueForm = Form32<Mode, White, kGraph>;
    // A copy of opaque texels without brightness or blend graph does not
    // read the destination.
    constexpr bool kOpaqueWrites = Mode == kCopy && White && !Graph;
    Vec gLow = Zero(), gHigh = Zero();
    if constexpr (Graph) {
        const Vec g = GraphOpacity(c, graph, n);
        gLow = And(Low16(g), c.colourLanes);
        gHigh = And(High16(g), c.colourLanes);
    }
    const Vec none = Zero();
    if constexpr (T == Texels::AlphaTrans || T == Texels::Alpha) {
        const Vec alpha = ShiftRight32<24>(s);
        const Vec clear = Equal32(alpha, Zero());
        const uint32_t clearBits = MaskBits(clear);
        if (clearBits == kAllBits) return;
        constexpr bool kTrans = T == Texels::AlphaTrans;
        if constexpr (kTrans) {
            if (MaskBits(Equal32(alpha, Splat32(255))) == kAllBits) {
                const Vec d = kOpaqueWrites ? s : LoadPixels(dp, n);
                StorePixels(dp, OpaqueForm::Pixels(c, s, d, gLow, gHigh, none, none), n);
                return;
            }
        }
        const Vec d = LoadPixels(dp, n);
        Vec opaqueLow = none, opaqueHigh = none;
        constexpr bool kByteThree = kTrans && kOpaqueWrites;
        Vec wLow = AlphaWeight<kTrans, kByteThree>(c, Low16(s), &opaqueLow);
        Vec wHigh = AlphaWeight<kTrans, kByteThree>(c, High16(s), &opaqueHigh);
        if constexpr (Graph) {
            wLow = MulLo16(wLow, gLow);
            wHigh = MulLo16(wHigh, gHigh);
        }
        constexpr bool kOpaqueLanes = kTrans && !Graph && (Mode == kAdd || Mode == kSub);
        Vec r = Form32<Mode, White, 1 + kGraph, kOpaqueLanes>::Pixels(c, s, d, wLow, wHigh, opaqueLow,
                                                                      opaqueHigh);
        // Only the multiply turns a zero weight into something other than d.
        if constexpr (Mode == kMultiply) {
            if (clearBits) r = Select(clear, d, r);
        }
        StorePixels(dp, r, n);
    } else {
        Vec skip = none;
        uint32_t skipBits = 0;
        if constexpr (T == Texels::Keyed || T == Texels::Masked) {
            skip = T == Texels::Keyed ? Equal32(s, c.key) : LoadByteMask(mask);
            skipBits = MaskBits(skip);
            if (skipBits == kAllBits) return;
        }
        const Vec d = kOpaqueWrites && F == Form::General && skipBits == 0 ? s : LoadPixels(dp, n);
        Vec r;
        if constexpr (F == Form::Halve)
            r = Halve(s, d);
        else
            r = OpaqueForm::Pixels(c, s, d, gLow, gHigh, none, none);
        if (skipBits) r = Select(skip, d, r);
        StorePixels(dp, r, n);
    }
}

// n contiguous texels at sp onto n pixels at dp.
template <int Mode, bool White, bool Graph, Texels T, Form F>
inline void Span(const Consts& c, uint8_t* dp, const uint8_t* sp, const uint8_t* graph, const uint8_t* mask,
                 int n) {
    int x = 0;
    for (; x + kPixels <= n; x += kPixels) {
        Group<Mode, White, Graph, T, F>(c, dp + 4 * x, Load(sp + 4 * x), Graph ? graph + x : nullptr,
                                        T == Texels::Masked ? mask + x : nullptr, kPixels);
    }
    if (x < n) {
        Group<Mode, White, Graph, T, F>(c, dp + 4 * x, LoadPixels(sp + 4 * x, n - x),
                                        Graph ? graph + x : nullptr, T == Texels::Masked ? mask + x : nullptr,
                                        n - x);
    }
}

// A span over gathered texels (stretched and affine draws).
template <int Mode, bool White, bool Graph, Texels T>
void GatheredSpan(const PixelVectors::SpanArgs& a) {
    const Consts c = MakeConsts(*a.k, a.key);
    Span<Mode, White, Graph, T, Form::General>(c, a.dst, reinterpret_cast<const uint8_t*>(a.texels), a.graph,
                                               a.mask, a.count);
}

// ------------------------------------------------------------ the blit

// The texels of a 32-bit source as a span of contiguous values: a direct
// source's own row, or a palette source's entries gathered with their
// skip bytes.
template <class S, int Mode, bool White, bool Graph, Texels T, Form F>
inline void SourceSpan(const Consts& c, const BlitJob& j, uint8_t* dp, const uint8_t* sp,
                       const uint8_t* graph, int x, int n) {
    if constexpr (S::kPalette) {
        PixelVectors::Gathered g;
        for (int done = 0; done < n; done += PixelVectors::kGatherChunk) {
            const int m = std::min(n - done, PixelVectors::kGatherChunk);
            const uint8_t* index = sp + x + done;
            for (int i = 0; i < m; ++i) {
                g.texels[i] = DrawLoops::Load32(j.palette + 4 * index[i]);
                if constexpr (T == Texels::Masked) g.mask[i] = index[i] == j.transColor ? 0xFF : 0;
            }
            Span<Mode, White, Graph, T, F>(c, dp + 4 * (x + done), reinterpret_cast<const uint8_t*>(g.texels),
                                           Graph ? graph + x + done : nullptr, g.mask, m);
        }
    } else {
        Span<Mode, White, Graph, T, F>(c, dp + 4 * x, sp + 4 * x, Graph ? graph + x : nullptr, nullptr, n);
    }
}

// The unscaled draw's per-pixel loop for a 32-bit source.
template <class S, int Mode, bool White, bool Graph, bool Trans, Form F>
void BlitRows(const BlitJob& job) {
    const BlitJob j = job;  // private, as in the scalar loops
    const Consts c = MakeConsts(j.k, j.transColor);
    constexpr Texels T = PixelVectors::TexelsOf<S, Trans>();
    for (int y = 0; y < j.height; ++y) {
        SourceSpan<S, Mode, White, Graph, T, F>(c, j, j.dst + y * j.dstPitch, j.src + y * j.srcPitch,
                                                Graph ? j.graph + y * j.graphPitch : nullptr, 0, j.width);
    }
}

// The unscaled draw's run-code loop for a 32-bit source. Neighbouring runs
// that are drawn alike (opaque runs, or translucent runs of an alpha source)
// go to the kernel as one span; opaque runs of a copy are plain copies.
template <class S, int Mode, bool White, bool Graph>
void BlitRunRows(const BlitJob& job) {
    const BlitJob j = job;
    const Consts c = MakeConsts(j.k, j.transColor);
    constexpr bool kRunCopy = Mode == kCopy && White && !Graph && !S::kPalette;
    // 0: skipped, 1: opaque, 2: translucent.
    auto classOf = [](int kind) { return kind == 2 && S::kAlpha ? 2 : kind == 0 ? 0 : 1; };
    const uint8_t* code = j.runCode;
    size_t pos = 0;
    for (int y = 0; y < j.height; ++y) {
        uint8_t* dp = j.dst + y * j.dstPitch;
        const uint8_t* sp = j.src + y * j.srcPitch;
        const uint8_t* gp = Graph ? j.graph + y * j.graphPitch : nullptr;
        int x = 0;
        for (;;) {
            if (pos >= j.runCodeSize) return;
            const uint8_t byte = code[pos++];
            if (byte >> 6 == 3) break;
            const int cls = classOf(byte >> 6);
            int count = std::min((byte & 0x3F) + 1, j.width - x);
            while (cls != 0 && pos < j.runCodeSize && code[pos] >> 6 != 3 && classOf(code[pos] >> 6) == cls)
                count += std::min((code[pos++] & 0x3F) + 1, j.width - x - count);
            if (cls == 1) {
                if constexpr (kRunCopy)
                    std::memcpy(dp + 4 * x, sp + 4 * x, static_cast<size_t>(count) * 4);
                else
                    SourceSpan<S, Mode, White, Graph, Texels::Opaque, Form::General>(c, j, dp, sp, gp, x,
                                                                                     count);
            } else if (cls == 2) {
                SourceSpan<S, Mode, White, Graph, Texels::Alpha, Form::General>(c, j, dp, sp, gp, x, count);
            }
            x += count;
        }
    }
}

// ------------------------------------------------- 16-bit direct sources

// The keyed copy and the halving form of a 16-bit source without alpha, on
// 2 * kPixels pixels per step; returns the pixels done (the rest of the row
// is the scalar loop's). A key above 16 bits matches no pixel.
template <int Mode, bool Trans, Form F>
int Plain16Row(uint8_t* dp, const uint8_t* sp, int width, uint32_t transColor) {
    const Vec key = Splat16(transColor & 0xFFFF);
    const bool keyValid = transColor <= 0xFFFF;
    int x = 0;
    for (; x + 2 * kPixels <= width; x += 2 * kPixels) {
        const Vec s = Load(sp + 2 * x);
        const Vec d = Load(dp + 2 * x);
        Vec r = s;
        if constexpr (Mode == kBlend && F == Form::Halve) {
            const Vec m = Splat16(0x7BEF);
            r = Add16(And(ShiftRight16<1>(s), m), And(ShiftRight16<1>(d), m));
        }
        if constexpr (Trans) {
            if (keyValid) r = Select(Equal16(s, key), d, r);
        }
        Store(dp + 2 * x, r);
    }
    return x;
}
