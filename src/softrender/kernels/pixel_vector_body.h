// The vector form of the blend kernel and the spans and draws built on it,
// written once over the operations of pixel_vector_ops_*.h. pixel_vector.h
// includes this inside the namespace of each instruction set, after that
// set's operations (no include guard, no includes of its own).
//
// Layout: a vector holds kPixels 32-bit pixels. For the arithmetic its
// bytes are split into two vectors of 16-bit lanes: the even bytes (blue,
// red) and the odd bytes (green, byte 3), so every channel formula of the
// scalar kernel runs on the channels of all pixels at once without moving
// bytes across lanes. Weights carry 0 in the lane of byte 3, which makes
// every mixing form give the destination's byte 3 back unchanged, as the
// scalar forms keep it.
//
// Every formula is the scalar kernel's, exactly: Mix8, Mix16 and Mix24 give
// the same floor of the same numerator (see each), and the divisions by 255
// are those of BlendMulTable. The differential tests hold every form to the
// scalar reference lane for lane.

using BlendKernel::Cov;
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
PIXEL_INLINE Vec Mix8(Vec d, Vec x, Vec w) {
    return ShiftRight16<8>(Add16(ShiftLeft16<8>(d), MulLo16(Sub16(x, d), w)));
}

// floor(delta * w / 65536) for a signed delta and 0 <= w < 65536. The signed
// high product reads w >= 32768 as w - 65536, which takes 65536 * delta off
// the product; adding delta back restores the exact floor.
PIXEL_INLINE Vec HighProduct(Vec delta, Vec w) {
    return Add16(MulHiS16(delta, w), And(delta, ShiftRightSigned16<15>(w)));
}

// d + floor((x - d) * w / 65536) for 0 <= w < 65536.
PIXEL_INLINE Vec Mix16(Vec d, Vec x, Vec w) { return Add16(d, HighProduct(Sub16(x, d), w)); }

// d + floor((x - d) * w / 2^24) for w = high * 65536 + low < 2^24: the
// numerator divided by 65536 is d * 256 + delta * high + floor(delta * low /
// 65536), which lies in 0..65280 and so is exact in 16-bit wrap-around.
PIXEL_INLINE Vec Mix24(Vec d, Vec x, Vec low, Vec high) {
    const Vec delta = Sub16(x, d);
    return ShiftRight16<8>(Add16(Add16(ShiftLeft16<8>(d), MulLo16(delta, high)), HighProduct(delta, low)));
}

// x * p / 255 truncated, for x * p <= 65025: the BlendMulTable entry.
PIXEL_INLINE Vec MulDiv255(Vec x, Vec p) {
    const Vec t = MulLo16(x, p);
    return ShiftRight16<8>(Add16(Add16(t, Splat16(1)), ShiftRight16<8>(t)));
}

// The even bytes (blue, red) and the odd bytes (green, byte 3) of each
// pixel in 16-bit lanes, and the pixels again from such halves (whose
// lanes all hold 0..255).
PIXEL_INLINE Vec Even16(Vec v) { return And(v, Splat32(0x00FF00FF)); }
PIXEL_INLINE Vec Odd16(Vec v) { return ShiftRight16<8>(v); }
PIXEL_INLINE Vec Join(Vec even, Vec odd) { return Or(even, ShiftLeft16<8>(odd)); }

// A value per pixel (the low 16 bits of its 32-bit lane, the high 16 zero)
// over both lanes of the even half, and over the green lane of the odd half
// with byte3 (a value per pixel as well) in the lane of byte 3.
PIXEL_INLINE void Spread(Vec w, Vec byte3, Vec* even, Vec* odd) {
    *even = Or(w, ShiftLeft32<16>(w));
    *odd = Or(w, ShiftLeft32<16>(byte3));
}

// ---------------------------------------------------------- per-draw values

struct Consts {
    Vec param[2];     // p in the colour lanes of the even and the odd half, 0 for byte 3
    Vec bright[2];    // the brightness bytes likewise
    Vec param32;      // p per pixel
    Vec colourBytes;  // 0x00FFFFFF per pixel
    Vec alphaParam;   // turns AlphaInColourBytes into a * p in both 16-bit lanes of each pixel
    Vec key;          // the transparent colour per pixel
    const uint8_t* border;
    bool fullParam;  // p = 255
};

PIXEL_INLINE Consts MakeConsts(const BlendKernel::BlendSetup& k, uint32_t key) {
    const uint32_t p = k.Param, b = k.DrawBright;
    return {{Splat32(p | p << 16), Splat32(p)},
            {Splat32((b & 0xFF) | (b & 0xFF0000)), Splat32((b >> 8) & 0xFF)},
            Splat32(p),
            Splat32(0x00FFFFFF),
            // The low lane holds a * 257, the high one a: a * 257 * (2^16 - 255 p)
            // is a * p modulo 2^16, as 257 * 255 = 2^16 - 1.
            Splat32(p << 16 | ((0x10000 - 255 * p) & 0xFFFF)),
            Splat32(key),
            k.Border,
            p == 255};
}

// Runs f(c), for add and subtract once more with p = 255 known to the
// compiler, so that the loop tests it not per group.
template <int Mode, class F>
PIXEL_INLINE void WithConsts(const Consts& c, F&& f) {
    if constexpr (Mode == kAdd || Mode == kSub) {
        if (c.fullParam) {
            Consts full = c;
            full.fullParam = true;
            return f(full);
        }
        Consts part = c;
        part.fullParam = false;
        return f(part);
    }
    f(c);
}

// ------------------------------------------------------------- pixel forms

// One mode's form on whole vectors of pixels, every pixel alike. N is the
// number of coverage factors (0, 1 or 2); w holds their product per pixel.
template <int Mode, bool White, int N>
struct Form32 {
    static constexpr bool kAddSub = Mode == kAdd || Mode == kSub;
    static constexpr bool kMixes = Mode == kBlend || Mode == kInvBlend || Mode == kProduct;

    template <int Odd>
    PIXEL_INLINE static Vec Source(const Consts& c, Vec raw) {
        Vec x = raw;
        if constexpr (Mode == kInvBlend) x = Sub16(Splat16(255), raw);
        if constexpr (!White) x = MulDiv255(x, c.bright[Odd]);
        return x;
    }

    // One half's channels (add and subtract: the amount) from the spread
    // weights: w * p where the mode mixes by the parameter, else w; b holds
    // the high part of w * p for the mixes with two factors.
    template <int Odd>
    PIXEL_INLINE static Vec Half(const Consts& c, Vec raw, Vec d, Vec a, Vec b) {
        const Vec x = Source<Odd>(c, raw);
        if constexpr (Mode == kCopy) {
            if constexpr (N == 0)
                return x;
            else if constexpr (N == 1)
                return Mix8(d, x, a);
            else
                return Mix16(d, x, a);
        } else if constexpr (kAddSub) {
            if constexpr (N == 0)
                return MulDiv255(x, c.param[Odd]);
            else if constexpr (N == 1)
                return MulHiU16(x, a);
            else
                return ShiftRight16<8>(MulHiU16(MulLo16(x, c.param[Odd]), a));
        } else if constexpr (Mode == kMultiply) {
            const Vec product = MulLo16(x, d);
            if constexpr (N == 0)
                return ShiftRight16<8>(product);
            else if constexpr (N == 1)
                return MulHiU16(product, a);
            else
                return ShiftRight16<8>(MulHiU16(product, a));
        } else {
            static_assert(kMixes, "blend mode without a form");
            const Vec target = Mode == kProduct ? ShiftRight16<8>(MulLo16(x, d)) : x;
            if constexpr (N == 0)
                return Mix8(d, target, c.param[Odd]);
            else if constexpr (N == 1)
                return Mix16(d, target, a);
            else
                return Mix24(d, target, a, b);
        }
    }

    // The new pixels for texels s over d, coverage w per pixel (N >= 1) and
    // byte3 the weight of byte 3 (the copy's opaque texels); for add and
    // subtract the amount (byte 3 zero), which Apply then adds or subtracts.
    PIXEL_INLINE static Vec Compute(const Consts& c, Vec s, Vec d, Vec w, Vec byte3) {
        if constexpr (Mode == kCopy && N == 0 && White) {
            return s;  // the whole texel, byte 3 included
        } else {
            if constexpr (kAddSub && N == 0 && White) {
                if (c.fullParam) return And(s, c.colourBytes);
            }
            if constexpr (kAddSub && N == 1 && White)
                return AmountInPlace(s, ParamWeight(c, Or(w, ShiftLeft32<16>(w))));
            Vec aEven = Zero(), aOdd = Zero(), bEven = Zero(), bOdd = Zero();
            if constexpr (N > 0) {
                Vec a = w;
                if constexpr (kAddSub && N == 1) {
                    // w * 255 without the multiplier, which is the add's bottleneck.
                    a = c.fullParam ? Sub16(ShiftLeft16<8>(w), w) : MulLo16(w, c.param32);
                } else if constexpr (kMixes) {
                    a = MulLo16(w, c.param32);
                }
                Spread(a, byte3, &aEven, &aOdd);
                if constexpr (kMixes && N == 2) Spread(MulHiU16(w, c.param32), Zero(), &bEven, &bOdd);
            }
            const Vec r = Join(Half<0>(c, Even16(s), Even16(d), aEven, bEven),
                               Half<1>(c, Odd16(s), Odd16(d), aOdd, bOdd));
            if constexpr (Mode == kMultiply || (Mode == kCopy && N == 0))
                return Select(c.colourBytes, r, d);  // these forms compute no byte 3
            else
                return r;
        }
    }

    // w * p (w * 255 without the multiplier, which is the add's bottleneck)
    // for w below 256 in each 16-bit lane.
    PIXEL_INLINE static Vec ParamWeight(const Consts& c, Vec w) {
        return c.fullParam ? Sub16(ShiftLeft16<8>(w), w) : MulLo16(w, c.param[0]);
    }

    // The amount of add and subtract for weights a (w * p, the same in both
    // 16-bit lanes of a pixel), each channel where it lies: blue and red in
    // the low bytes of their lanes, green as green * 256 in its lane (byte 3
    // left out). The high product of green * 256 holds 8 bits below the
    // channel's, which the mask drops: floor(floor(g * a / 256) / 256) =
    // floor(g * a / 65536). No bytes move, so no shift splits or joins.
    PIXEL_INLINE static Vec AmountInPlace(Vec s, Vec a) {
        const Vec green = Splat32(0x0000FF00);
        return SelectOverZeros(green, MulHiU16(And(s, green), a), MulHiU16(And(s, Splat32(0x00FF00FF)), a));
    }

    // The amount of straight-alpha texels s, white, without blend graph: every
    // channel x * a * p / 65536 (floored), so a clear texel adds nothing;
    // with the flag (Trans) an opaque texel x * p / 255 instead, by select.
    // The weights come from one byte shuffle and one product, the opaque
    // texels' colour bytes from one byte compare of the same shuffle.
    template <bool Trans>
    PIXEL_INLINE static Vec AlphaAmount(const Consts& c, Vec s) {
        static_assert(kAddSub && White && N == 0, "the amount of add and subtract, white, no blend graph");
        const Vec alpha = AlphaInColourBytes(s);
        const Vec r = AmountInPlace(s, MulLo16(alpha, c.alphaParam));
        if constexpr (Trans) {
            const Vec opaque = Equal8(alpha, Splat32(0xFFFFFFFF));  // bytes 0 to 2 where a = 255
            if (c.fullParam) return Select(opaque, s, r);
            if (MaskBits(opaque)) return Select(opaque, Compute(c, s, Zero(), Zero(), Zero()), r);
        }
        return r;
    }

    PIXEL_INLINE static Vec Apply(Vec d, Vec r) {
        if constexpr (Mode == kAdd)
            return AddSaturate8(d, r);
        else if constexpr (Mode == kSub)
            return SubSaturate8(d, r);
        else
            return r;
    }
};

// The halving form: each channel of s and d halved and added, byte 3 zero.
PIXEL_INLINE Vec Halve(Vec s, Vec d) {
    const Vec m = Splat32(0x7F7F7F);
    return Add32(And(ShiftRight32<1>(s), m), And(ShiftRight32<1>(d), m));
}

// How the texels of a span decide between skipped, opaque and translucent.
using PixelVectors::Texels;

// The blend-graph opacity of pixels first .. first + count - 1 (the others
// zero), each in the low 16 bits of its lane.
PIXEL_INLINE Vec GraphOpacity(const uint8_t* border, const uint8_t* graph, int first, int count) {
    alignas(32) uint32_t t[kPixels] = {};
    for (int i = first; i < first + count; ++i) t[i] = border[graph[i]];
    return Load(t);
}

// p + x, or null for a null p (no blend graph, no skip bytes).
PIXEL_INLINE const uint8_t* Offset(const uint8_t* p, int x) { return p ? p + x : nullptr; }

// The group of kPixels texels s over destination pixels d, of which pixels
// first .. first + count - 1 are drawn and the others given back as they
// are. graph and mask point at the blend-graph and skip bytes of pixel 0
// (only those of the drawn pixels are read).
template <int Mode, bool White, bool Graph, Texels T, Form F>
PIXEL_INLINE Vec DrawGroup(const Consts& c, Vec s, Vec d, const uint8_t* graph, const uint8_t* mask,
                           int first, int count) {
    constexpr int kGraph = Graph ? 1 : 0;
    constexpr bool kAddSub = Mode == kAdd || Mode == kSub;
    constexpr bool kOpaqueWrites = Mode == kCopy && White && !Graph;
    using OpaqueForm = Form32<Mode, White, kGraph>;
    const Vec g = Graph ? GraphOpacity(c.border, graph, first, count) : Zero();
    Vec r;
    if constexpr (T == Texels::AlphaTrans || T == Texels::Alpha) {
        constexpr bool kTrans = T == Texels::AlphaTrans;
        const Vec alphaBytes = Splat32(0xFF000000);
        if (NoneSet(s, alphaBytes)) return d;
        if (kTrans && AllSet(s, alphaBytes)) {
            r = OpaqueForm::Apply(d, OpaqueForm::Compute(c, s, d, g, Zero()));
        } else if constexpr (kAddSub && White && !Graph) {
            r = OpaqueForm::Apply(d, OpaqueForm::template AlphaAmount<kTrans>(c, s));
        } else {
            const Vec alpha = ShiftRight32<24>(s);
            const Vec full = kTrans ? Equal32(alpha, Splat32(255)) : Zero();
            // With the flag an opaque texel is drawn without the alpha factor,
            // which is what an alpha of 256 gives, except in add and subtract
            // without blend graph (they scale by p / 255 there): those select.
            Vec w = alpha, byte3 = Zero();
            if constexpr (kTrans && (!kAddSub || Graph)) w = Sub32(alpha, full);
            if constexpr (kTrans && kOpaqueWrites) byte3 = And(full, Splat32(256));
            if constexpr (Graph) w = MulLo16(w, g);
            r = Form32<Mode, White, 1 + kGraph>::Compute(c, s, d, w, byte3);
            if constexpr (kTrans && kAddSub && !Graph) {
                if (MaskBits(full)) r = Select(full, OpaqueForm::Compute(c, s, d, Zero(), Zero()), r);
            }
            r = OpaqueForm::Apply(d, r);
            // Only the multiply turns a zero weight into something other than d.
            if constexpr (Mode == kMultiply) r = Select(Equal32(alpha, Zero()), d, r);
        }
    } else {
        Vec skip = Zero();
        uint32_t skipBits = 0;
        if constexpr (T == Texels::Keyed || T == Texels::Masked) {
            skip = T == Texels::Keyed ? Equal32(s, c.key) : LoadByteMask(mask);
            skipBits = MaskBits(skip);
            if (skipBits == kAllBits) return d;
        }
        if constexpr (F == Form::Halve)
            r = Halve(s, d);
        else
            r = OpaqueForm::Apply(d, OpaqueForm::Compute(c, s, d, g, Zero()));
        if (skipBits) r = Select(skip, d, r);
    }
    return first == 0 && count == kPixels ? r : Select(ActiveLanes(first, count), r, d);
}

// Whether a whole group of texels s leaves every destination pixel as it is
// (all skipped), or sets them to s itself (an opaque copy): either way the
// destination need not be read.
template <int Mode, bool White, bool Graph, Texels T, Form F>
PIXEL_INLINE int GroupShortcut(const Consts& c, Vec s, const uint8_t* mask) {
    constexpr bool kOpaqueWrites = Mode == kCopy && White && !Graph && F == Form::General;
    if constexpr (T == Texels::AlphaTrans || T == Texels::Alpha) {
        const Vec alphaBytes = Splat32(0xFF000000);
        if (NoneSet(s, alphaBytes)) return 1;
        if (T == Texels::AlphaTrans && kOpaqueWrites && AllSet(s, alphaBytes)) return 2;
    } else if constexpr (T == Texels::Keyed || T == Texels::Masked) {
        const uint32_t skipBits = MaskBits(T == Texels::Keyed ? Equal32(s, c.key) : LoadByteMask(mask));
        if (skipBits == kAllBits) return 1;
        if (kOpaqueWrites && skipBits == 0) return 2;
    } else if constexpr (kOpaqueWrites) {
        return 2;
    }
    return 0;
}

// A group of kPixels destination pixels at dp drawn with their texels s
// (pixels first .. first + count - 1 of it; the others stored back as they
// are). Partial: only the first count pixels exist.
template <int Mode, bool White, bool Graph, Texels T, Form F, bool Partial>
PIXEL_INLINE void Group(const Consts& c, uint8_t* dp, Vec s, const uint8_t* graph, const uint8_t* mask,
                        int first, int count) {
    // Add and subtract of alpha texels: every texel's class comes out of the
    // amount's arithmetic (a clear texel adds nothing). Eight pixels to a
    // vector, the loop is short of instructions, not of memory: testing a
    // group for clear or opaque texels costs as much as the arithmetic it
    // saves on sprites with wide clear and opaque areas, and more elsewhere,
    // so whole groups are drawn untested. Four to a vector, the tests are
    // cheap beside the arithmetic and are kept.
    constexpr bool kUntested = (Mode == kAdd || Mode == kSub) && White && !Graph &&
                               (T == Texels::Alpha || T == Texels::AlphaTrans) && kPixels >= 8;
    if constexpr (kUntested && !Partial) {
        if (first == 0 && count == kPixels) {
            using Amount = Form32<Mode, White, 0>;
            const Vec r = Amount::template AlphaAmount<T == Texels::AlphaTrans>(c, s);
            return Store(dp, Amount::Apply(Load(dp), r));
        }
    }
    if (Partial || first != 0 || count != kPixels) {
        const Vec d = Partial ? LoadPixels(dp, count) : Load(dp);
        const Vec r = DrawGroup<Mode, White, Graph, T, F>(c, s, d, graph, mask, first, count);
        return Partial ? StorePixels(dp, r, count) : Store(dp, r);
    }
    const int shortcut = GroupShortcut<Mode, White, Graph, T, F>(c, s, mask);
    if (shortcut == 1) return;
    if (shortcut == 2) return Store(dp, s);
    Store(dp, DrawGroup<Mode, White, Graph, T, F>(c, s, Load(dp), graph, mask, 0, kPixels));
}

// Runs group(partial, x, first, count) over the groups of kPixels pixels
// that cover a span of n: whole vectors from the left; then the last pixels
// that fill no whole vector with the vector before them once more (pixels
// first .. first + count - 1 of the group at x drawn, the others written back
// as they are now), or, in a span narrower than a vector, on their own
// (partial, a std::true_type: only the first count pixels exist).
template <class G>
PIXEL_INLINE void ForEachGroup(int n, G&& group) {
    int x = 0;
    for (; x + kPixels <= n; x += kPixels) group(std::false_type{}, x, 0, kPixels);
    const int rest = n - x;
    if (rest == 0) return;
    if (n >= kPixels)
        group(std::false_type{}, n - kPixels, kPixels - rest, rest);
    else
        group(std::true_type{}, x, 0, rest);
}

// n contiguous texels at sp onto n pixels at dp, with their blend-graph and
// skip bytes.
template <int Mode, bool White, bool Graph, Texels T, Form F>
PIXEL_INLINE void Span(const Consts& c, uint8_t* dp, const uint8_t* sp, const uint8_t* graph,
                       const uint8_t* mask, int n) {
    ForEachGroup(n, [&](auto partial, int x, int first, int count) PIXEL_INLINE_LAMBDA {
        constexpr bool kPartial = decltype(partial)::value;
        const Vec s = kPartial ? LoadPixels(sp + 4 * x, count) : Load(sp + 4 * x);
        Group<Mode, White, Graph, T, F, kPartial>(c, dp + 4 * x, s, Offset(graph, x), Offset(mask, x), first,
                                                  count);
    });
}

// A span over gathered texels (stretched and affine draws).
template <int Mode, bool White, bool Graph, Texels T>
void GatheredSpan(const PixelVectors::SpanArgs& a) {
    WithConsts<Mode>(MakeConsts(*a.k, a.key), [&](const Consts& c) PIXEL_INLINE_LAMBDA {
        Span<Mode, White, Graph, T, Form::General>(c, a.dst, reinterpret_cast<const uint8_t*>(a.texels),
                                                   a.graph, a.mask, a.count);
    });
}

// ------------------------------------------------------------ the blit

// n texels of a 32-bit source row from column x: a direct source's own
// pixels, or a palette source's entries gathered with their skip bytes.
template <class S, int Mode, bool White, bool Graph, Texels T, Form F>
PIXEL_INLINE void SourceSpan(const Consts& c, const BlitJob& j, uint8_t* dp, const uint8_t* sp,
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
                                           Offset(graph, x + done), g.mask, m);
        }
    } else {
        Span<Mode, White, Graph, T, F>(c, dp + 4 * x, sp + 4 * x, Offset(graph, x), nullptr, n);
    }
}

// The unscaled draw's per-pixel loop for a 32-bit source.
template <class S, int Mode, bool White, bool Graph, bool Trans, Form F>
void BlitRows(const BlitJob& job) {
    const BlitJob j = job;  // private, as in the scalar loops
    constexpr Texels T = PixelVectors::TexelsOf<S, Trans>();
    WithConsts<Mode>(MakeConsts(j.k, j.transColor), [&](const Consts& c) PIXEL_INLINE_LAMBDA {
        for (int y = 0; y < j.height; ++y) {
            SourceSpan<S, Mode, White, Graph, T, F>(c, j, j.dst + y * j.dstPitch, j.src + y * j.srcPitch,
                                                    Graph ? j.graph + y * j.graphPitch : nullptr, 0, j.width);
        }
    });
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

// ------------------------------------------ the vertex-coloured writers

// The vertex colours of a group of pixels: blue and red in the two 16-bit
// lanes of each pixel's even half, green in the low lane of its odd half
// (0 in the lane of byte 3, so byte 3 is never scaled or mixed), and the
// vertex alpha per pixel in the low 16 bits of its lane; each 0..256.
struct VertexShade {
    Vec even, odd, alpha;
};

// The colours along a span: pixel i's accumulator is the first pixel's plus
// i steps (wrapping as the scalar writers' stepping does), and its colour
// the accumulator shifted right by 14 (arithmetic), kept to 0..256.
class VertexColours {
public:
    PIXEL_INLINE explicit VertexColours(const PixelVectors::VertexSpanArgs& a) {
        for (int k = 0; k < 4; ++k) {
            start_[k] = a.colour[k], step_[k] = a.colourStep[k];
            alignas(32) uint32_t lanes[kPixels];
            for (int j = 0; j < kPixels; ++j) lanes[j] = uint32_t(j) * step_[k];
            laneSteps_[k] = Load(lanes);
        }
    }
    // The shade of pixels x .. x + kPixels - 1.
    PIXEL_INLINE VertexShade At(int x) const {
        Vec c[4];
        for (int k = 0; k < 4; ++k) {
            const Vec acc = Add32(Splat32(start_[k] + uint32_t(x) * step_[k]), laneSteps_[k]);
            const Vec v = ShiftRightSigned32<14>(acc);
            const Vec positive = AndNot(ShiftRightSigned32<31>(v), v);
            c[k] = Select(Greater32(positive, Splat32(256)), Splat32(256), positive);
        }
        return {Or(c[0], ShiftLeft32<16>(c[2])), c[1], c[3]};
    }

private:
    uint32_t start_[4], step_[4];
    Vec laneSteps_[4];
};

// One vertex-coloured blend with the coverage factors C on whole vectors,
// every formula VertexBlend's (vertex_blend.h) for 32-bit pixels. Every
// weight below is a product of two of t x c (at most 65280), the vertex
// alpha (256), a texel alpha, a graph opacity or a destination channel
// (255), so each fits a 16-bit lane; a quotient by 2^24 is the high product
// (by 2^16) shifted once more, which floors the same.
template <int Mode, Cov C>
struct VertexForm32 {
    static constexpr bool kAlpha = C == Cov::Alpha || C == Cov::AlphaGraph;
    static constexpr bool kGraph = C == Cov::Graph || C == Cov::AlphaGraph;

    // The weights of a half: w the coverage weight the mode mixes or scales
    // by, high the high part of a 24-bit one (Mix24), ca the vertex alpha.
    struct Weights {
        Vec w, high, ca;
    };

    // One half: t the texel's channels, d the destination's, c their colours.
    PIXEL_INLINE static Vec Half(Vec t, Vec d, Vec c, const Weights& k) {
        const Vec tc = MulLo16(t, c);
        const Vec s = ShiftRight16<8>(tc);
        if constexpr (Mode == kAdd || Mode == kSub) {
            if constexpr (C == Cov::None) return MulHiU16(tc, k.ca);
            if constexpr (C == Cov::AlphaGraph) return ShiftRight16<8>(MulHiU16(MulLo16(s, k.ca), k.w));
            return ShiftRight16<8>(MulHiU16(tc, k.w));  // w: ca x g or a x ca
        } else if constexpr (Mode == kCopy) {
            if constexpr (C == Cov::None) return s;
            if constexpr (C == Cov::AlphaGraph) return Mix16(d, s, k.w);
            return Mix8(d, s, k.w);  // w: g or a
        } else if constexpr (Mode == kMultiply) {
            if constexpr (C == Cov::None) return MulHiU16(tc, d);
            if constexpr (C == Cov::AlphaGraph) return ShiftRight16<8>(MulHiU16(MulLo16(s, d), k.w));
            return ShiftRight16<8>(MulHiU16(tc, MulLo16(d, k.w)));  // w: g or a
        } else {
            Vec y;
            if constexpr (Mode == kBlend)
                y = s;
            else if constexpr (Mode == kInvBlend)
                y = ShiftRight16<8>(MulLo16(Sub16(Splat16(255), t), c));
            else {
                static_assert(Mode == kProduct, "blend mode without a form");
                y = MulHiU16(tc, d);
            }
            if constexpr (C == Cov::None) return Mix8(d, y, k.ca);
            if constexpr (C == Cov::AlphaGraph) return Mix24(d, y, k.w, k.high);
            return Mix16(d, y, k.w);  // w: g x ca or a x ca
        }
    }

    // The new pixels for texels s over d; a the texel alphas and g the graph
    // opacities per pixel (where C has them).
    PIXEL_INLINE static Vec Compute(const VertexShade& sh, Vec s, Vec d, Vec a, Vec g) {
        constexpr bool kAddSub = Mode == kAdd || Mode == kSub;
        constexpr bool kMixes = Mode == kBlend || Mode == kInvBlend || Mode == kProduct;
        // The weight per pixel, as each form above takes it.
        Vec w = Zero(), high = Zero();
        if constexpr (C == Cov::AlphaGraph) {
            w = MulLo16(a, g);
            if constexpr (kMixes) high = MulHiU16(w, sh.alpha), w = MulLo16(w, sh.alpha);
        } else if constexpr (kAlpha || kGraph) {
            w = kAlpha ? a : g;
            if constexpr (kAddSub || kMixes) w = MulLo16(w, sh.alpha);
        }
        Weights even, odd;
        Spread(w, Zero(), &even.w, &odd.w);
        Spread(high, Zero(), &even.high, &odd.high);
        Spread(sh.alpha, Zero(), &even.ca, &odd.ca);
        const Vec r = Join(Half(Even16(s), Even16(d), sh.even, even), Half(Odd16(s), Odd16(d), sh.odd, odd));
        if constexpr (Mode == kAdd)
            return AddSaturate8(d, r);
        else if constexpr (Mode == kSub)
            return SubSaturate8(d, r);
        else if constexpr (Mode == kCopy || Mode == kMultiply)
            return Select(Splat32(0x00FFFFFF), r, d);  // no weight keeps byte 3 here
        else
            return r;
    }
};

// The group of kPixels texels s over destination pixels d, of which pixels
// first .. first + count - 1 are drawn and the others given back as they
// are: the texel classes of the vertex-coloured writers (alpha 0 never
// painted; with the transparency flag alpha 255 drawn without the alpha
// factor; the skip bytes of textures without alpha).
template <int Mode, bool Graph, Texels T>
PIXEL_INLINE Vec VertexDrawGroup(const VertexShade& sh, Vec s, Vec d, Vec g, const uint8_t* mask, int first,
                                 int count) {
    static_assert(T == Texels::Masked || T == Texels::Alpha || T == Texels::AlphaTrans,
                  "the perspective writers' texel classes");
    constexpr Cov kOpaque = Graph ? Cov::Graph : Cov::None;
    using Opaque = VertexForm32<Mode, kOpaque>;
    Vec r;
    if constexpr (T == Texels::Masked) {
        const Vec skip = LoadByteMask(mask);
        const uint32_t skipBits = MaskBits(skip);
        if (skipBits == kAllBits) return d;
        r = Opaque::Compute(sh, s, d, Zero(), g);
        if (skipBits) r = Select(skip, d, r);
    } else {
        const Vec alphaBytes = Splat32(0xFF000000);
        if (NoneSet(s, alphaBytes)) return d;
        const Vec alpha = ShiftRight32<24>(s);
        if (T == Texels::AlphaTrans && AllSet(s, alphaBytes)) {
            r = Opaque::Compute(sh, s, d, alpha, g);
        } else {
            r = VertexForm32 < Mode, Graph ? Cov::AlphaGraph : Cov::Alpha > ::Compute(sh, s, d, alpha, g);
            if constexpr (T == Texels::AlphaTrans) {
                const Vec full = Equal32(alpha, Splat32(255));
                if (MaskBits(full)) r = Select(full, Opaque::Compute(sh, s, d, alpha, g), r);
            }
            r = Select(Equal32(alpha, Zero()), d, r);
        }
    }
    return first == 0 && count == kPixels ? r : Select(ActiveLanes(first, count), r, d);
}

// A span of the vertex-coloured writers over gathered texels.
template <int Mode, bool Graph, Texels T>
void VertexSpan(const PixelVectors::VertexSpanArgs& a) {
    const VertexColours colours(a);
    ForEachGroup(a.count, [&](auto partial, int x, int first, int count) PIXEL_INLINE_LAMBDA {
        constexpr bool kPartial = decltype(partial)::value;
        const uint8_t* const sp = reinterpret_cast<const uint8_t*>(a.texels + x);
        uint8_t* const dp = a.dst + 4 * x;
        const Vec s = kPartial ? LoadPixels(sp, count) : Load(sp);
        if (T == Texels::Masked ? MaskBits(LoadByteMask(a.mask + x)) == kAllBits
                                : NoneSet(s, Splat32(0xFF000000)))
            return;  // nothing drawn: the destination need not be read
        const Vec d = kPartial ? LoadPixels(dp, count) : Load(dp);
        const Vec g = Graph ? GraphOpacity(a.k->Border, a.graph + x, first, count) : Zero();
        const Vec r = VertexDrawGroup<Mode, Graph, T>(colours.At(x), s, d, g, a.mask + x, first, count);
        if (kPartial)
            StorePixels(dp, r, count);
        else
            Store(dp, r);
    });
}

// ------------------------------------------- the perspective writers' fetch

// Pixel i of PerspectiveFetch read as the scalar writers read it, drawn or
// not (its depth already tested).
template <class S, bool Graph, bool Trans>
PIXEL_INLINE void ReadPixel(const PixelVectors::FetchArgs& a, int i, bool drawn) {
    uint32_t raw = 0;
    bool skip = !drawn;
    uint8_t graphByte = 0;
    if (drawn) {
        const uint32_t tu = a.at[i] & 0xFFFF, tv = a.at[i] >> 16;
        const DrawLoops::Texel t =
            S::Read(a.tex + ptrdiff_t(tv) * a.texPitch + ptrdiff_t(tu) * S::kBytes, a.palette);
        raw = t.raw;
        if constexpr (Trans && !S::kAlpha) skip = t.key == a.key;
        if constexpr (Graph) graphByte = a.graph[ptrdiff_t(tv) * a.graphPitch + tu];
    }
    a.texels[i] = raw;
    if constexpr (!S::kAlpha) a.mask[i] = skip ? 0xFF : 0;
    if constexpr (Graph) a.graphBytes[i] = graphByte;
}

// The scalar depth test of pixel i at depth accumulator z: nearer or equal
// passes, and then the depth is written (with Write).
template <bool Write>
PIXEL_INLINE bool DepthPasses(const PixelVectors::FetchArgs& a, int i, uint32_t z) {
    uint8_t* const zp = a.depth + 2 * ptrdiff_t(i);
    const uint32_t value = (z >> 8) & 0xFFFF;
    uint16_t stored;
    std::memcpy(&stored, zp, 2);
    if (stored < value) return false;
    if constexpr (Write) {
        const uint16_t out = uint16_t(value);
        std::memcpy(zp, &out, 2);
    }
    return true;
}

// The depth test a group of kPixels at a time (the depth written where it
// passes, before any texel test, as the scalar writers do), the texels of a
// direct texture gathered, the rest read pixel by pixel.
template <class S, bool Test, bool Write, bool Graph, bool Trans>
void PerspectiveFetch(const PixelVectors::FetchArgs& a) {
    constexpr bool kGather = S::k32 && !S::kPalette && !Graph;
    const Vec none = Splat32(0xFFFFFFFF);
    alignas(32) uint32_t start[kPixels];
    for (int j = 0; j < kPixels; ++j) start[j] = a.z + uint32_t(j) * a.dz;
    Vec z = Load(start);
    const Vec zStep = Splat32(uint32_t(kPixels) * a.dz);
    int i = 0;
    for (; i + kPixels <= a.count; i += kPixels) {
        const Vec at = Load(a.at + i);
        Vec drawn = AndNot(Equal32(at, none), none);
        if constexpr (Test) {
            const Vec stored = LoadDepth16(a.depth + 2 * i);
            const Vec value = And(ShiftRight32<8>(z), Splat32(0xFFFF));
            const Vec fails = Greater32(value, stored);
            if constexpr (Write) StoreDepth16(a.depth + 2 * i, Select(fails, stored, value));
            drawn = AndNot(fails, drawn);
            z = Add32(z, zStep);
        }
        if (kGather && a.narrowOffsets) {
            const Vec t = GatherTexels(a.tex, a.texPitch, at, drawn);
            Store(a.texels + i, t);
            if constexpr (!S::kAlpha) {
                Vec skip = AndNot(drawn, none);
                if constexpr (Trans) skip = Or(skip, Equal32(t, Splat32(a.key)));
                StoreByteMask(a.mask + i, skip);
            }
            continue;
        }
        const uint32_t bits = LaneBits(drawn);
        for (int j = 0; j < kPixels; ++j) ReadPixel<S, Graph, Trans>(a, i + j, bits >> j & 1);
    }
    uint32_t zi = a.z + uint32_t(i) * a.dz;
    for (; i < a.count; ++i, zi += a.dz) {
        const bool passes = !Test || DepthPasses<Write>(a, i, zi);
        ReadPixel<S, Graph, Trans>(a, i, passes && a.at[i] != 0xFFFFFFFF);
    }
}
