// src/softrender/kernels/: the per-pixel arithmetic of every software draw: the
// blend kernel and its tables, the scalar building blocks of the draw loops,
// and their SSE2, AVX2 and AVX-512 vector forms.
//
// Per-pixel arithmetic of every software draw into a MEMIMG.
//
// Three layers, each usable on its own:
//  - channel arithmetic (Mix, TableMix, saturating add and subtract) on one
//    8-bit channel or one 5/6-bit field;
//  - depth traits (Depth32: X8R8G8B8, Depth16: R5G6B5) that split a pixel
//    into channels 0 blue, 1 green, 2 red and pack it again;
//  - BlendPixel / StepPixel: the complete per-pixel operation of one blend
//    mode with its settings fixed at compile time, which the draw loops are
//    instantiated over.
//
// Rules that hold everywhere: no carry or borrow crosses a channel (add and
// subtract saturate each channel on its own), byte 3 of a 32-bit destination
// is kept by every form except the whole-pixel copy and the halving form, and
// a source texel of alpha 0 is never painted.
#pragma once
#include <cstdint>
#include <utility>

#include "morvel.h"
#include "softrender/kernels/blend_tables.h"

namespace BlendKernel {

// ---------------------------------------------------------------- channels

// d moved toward x by weight w out of 2^shift, rounded down. Exact for
// 0 <= d, x < 2^8, 0 <= w <= 2^shift, shift <= 24: the numerator is never
// negative and stays below 2^32, so unsigned wrap-around gives the true value.
constexpr uint32_t Mix(uint32_t d, uint32_t x, uint32_t w, int shift) {
    return ((d << shift) + (x - d) * w) >> shift;
}
constexpr uint32_t Mix8(uint32_t d, uint32_t x, uint32_t w) { return Mix(d, x, w, 8); }
constexpr uint32_t Mix16(uint32_t d, uint32_t x, uint32_t w) { return Mix(d, x, w, 16); }
constexpr uint32_t Mix24(uint32_t d, uint32_t x, uint32_t w) { return Mix(d, x, w, 24); }

// d + p * (x - d) / 255 truncated toward zero; diffAtZero is the BlendDiffTable
// row of p at its entry for difference 0.
inline uint32_t TableMix(const int32_t* diffAtZero, uint32_t d, uint32_t x) {
    return static_cast<uint32_t>(static_cast<int32_t>(d) +
                                 diffAtZero[static_cast<int32_t>(x) - static_cast<int32_t>(d)]);
}

constexpr uint32_t SatAdd(uint32_t d, uint32_t s, uint32_t max) { return d + s > max ? max : d + s; }
constexpr uint32_t SatSub(uint32_t d, uint32_t s) { return d > s ? d - s : 0; }

// ------------------------------------------------------------ depth traits

// 32-bit X8R8G8B8: channels are bytes 0..2; byte 3 is alpha or unused.
struct Depth32 {
    static constexpr int kBits[3] = {8, 8, 8};
    static constexpr int kShift[3] = {0, 8, 16};
    static constexpr uint32_t kMax[3] = {255, 255, 255};
    static constexpr uint32_t kColourMask = 0x00FFFFFF;
    static constexpr uint32_t kKeptMask = 0xFF000000;  // kept by the per-channel forms
    static constexpr uint32_t kHalveMask = 0x7F7F7F;
};

// 16-bit R5G6B5: blue bits 0-4, green 5-10, red 11-15.
struct Depth16 {
    static constexpr int kBits[3] = {5, 6, 5};
    static constexpr int kShift[3] = {0, 5, 11};
    static constexpr uint32_t kMax[3] = {31, 63, 31};
    static constexpr uint32_t kColourMask = 0xFFFF;
    static constexpr uint32_t kKeptMask = 0;
    static constexpr uint32_t kHalveMask = 0x7BEF;
};

template <class D, int C>
constexpr uint32_t Channel(uint32_t px) {
    return (px >> D::kShift[C]) & D::kMax[C];
}

// Rebuilds a pixel from f(std::integral_constant<int, C>) for C = 0, 1, 2,
// keeping the bits of kept (the destination's byte 3 at 32 bits).
template <class D, class F>
inline uint32_t MapChannels(uint32_t kept, F&& f) {
    return (kept & D::kKeptMask) | f(std::integral_constant<int, 0>{}) << D::kShift[0] |
           f(std::integral_constant<int, 1>{}) << D::kShift[1] |
           f(std::integral_constant<int, 2>{}) << D::kShift[2];
}

// Whole-pixel saturating add and subtract, channel by channel; byte 3 of d kept.
template <class D>
inline uint32_t SatAddPixel(uint32_t d, uint32_t s) {
    return MapChannels<D>(d, [&](auto c) { return SatAdd(Channel<D, c>(d), Channel<D, c>(s), D::kMax[c]); });
}
template <class D>
inline uint32_t SatSubPixel(uint32_t d, uint32_t s) {
    return MapChannels<D>(d, [&](auto c) { return SatSub(Channel<D, c>(d), Channel<D, c>(s)); });
}

// --------------------------------------------------------- per-draw values

// Everything a draw fixes once: the parameter, its table rows, the
// brightness rows and the blend graph's border table.
struct BlendSetup {
    uint32_t Param;             // p, 0..255
    const int32_t* MulParam;    // BlendMulTable[p]
    const int32_t* DiffParam;   // BlendDiffTable[p] at its difference-0 entry
    const uint8_t* Lerp6Param;  // BlendLerp6Table[p / 4], indexed [source * 64 + destination]
    const int32_t* Bright[3];   // BlendMulTable rows of the brightness's blue, green, red
    const uint8_t* Border;      // blend-graph mask value -> opacity
    uint32_t DrawBright;        // 0x00RRGGBB, as the rows above were chosen
};

// border: the draw's 256-entry border table; it must outlive the setup.
inline BlendSetup MakeBlendSetup(int param, uint32_t drawBright, const uint8_t* border) {
    param = param < 0 ? 0 : param > 255 ? 255 : param;  // never a row outside the tables
    const MemImgBlendTables& t = GetMemImgBlendTables();
    BlendSetup k;
    k.Param = static_cast<uint32_t>(param);
    k.MulParam = t.BlendMulTable[param];
    k.DiffParam = &t.BlendDiffTable[param][255];
    k.Lerp6Param = &t.BlendLerp6Table[param >> 2][0][0];
    for (int c = 0; c < 3; ++c) k.Bright[c] = t.BlendMulTable[(drawBright >> (8 * c)) & 0xFF];
    k.Border = border;
    k.DrawBright = drawBright & 0xFFFFFF;
    return k;
}

constexpr bool IsWhite(uint32_t drawBright) { return (drawBright & 0xFFFFFF) == 0xFFFFFF; }

// ------------------------------------------------------------ pixel forms

// Which coverage factors a pixel carries: the source alpha a, the
// blend-graph opacity g, both or none.
enum class Cov { None, Alpha, Graph, AlphaGraph };

constexpr int CovCount(Cov c) { return c == Cov::None ? 0 : c == Cov::AlphaGraph ? 2 : 1; }

template <Cov C>
constexpr uint32_t CovWeight(uint32_t a, uint32_t g) {
    if constexpr (C == Cov::Alpha) return a;
    if constexpr (C == Cov::Graph) return g;
    if constexpr (C == Cov::AlphaGraph) return a * g;
    return 1;
}

// Shortcut forms that particular loops use in place of the general one.
enum class Form {
    General,  // the general form of the mode
    Halve,    // kBlend at p = 128, plain: the halving form (byte 3 becomes 0)
    Lerp6,    // 16-bit kBlend without coverage, plain, unscaled: BlendLerp6Table
};

// The blend modes the renderer has loops for, under the kernel's names; the
// numbers are the public ones.
enum : int {
    kCopy = MORVEL_BLEND_NONE,
    kBlend = MORVEL_BLEND_ALPHA,
    kAdd = MORVEL_BLEND_ADD,
    kSub = MORVEL_BLEND_SUB,
    kMultiply = MORVEL_BLEND_MUL,
    kInvBlend = MORVEL_BLEND_INV_SOURCE,
    kProduct = MORVEL_BLEND_PRODUCT,
};

constexpr bool IsDrawnMode(int mode) {
    return mode == kCopy || mode == kBlend || mode == kAdd || mode == kSub || mode == kMultiply ||
           mode == kInvBlend || mode == kProduct;
}

// The new destination pixel for source pixel raw (a palette source's entry),
// source alpha a, blend-graph opacity g and destination d, in blend mode Mode
// at depth D. White: the draw brightness is white. Pixels are 32-bit values
// at Depth32 and 16-bit values at Depth16.
template <class D, int Mode, bool White, Cov C, Form F = Form::General>
inline uint32_t BlendPixel(uint32_t raw, uint32_t a, uint32_t g, uint32_t d, const BlendSetup& k) {
    constexpr int n = CovCount(C);
    constexpr bool k16 = D::kBits[1] == 6;
    if constexpr (F == Form::Halve) {
        return ((raw >> 1) & D::kHalveMask) + ((d >> 1) & D::kHalveMask);
    } else if constexpr (Mode == kCopy && n == 0 && White) {
        return raw & (k16 ? 0xFFFFu : 0xFFFFFFFFu);
    } else {
        const uint32_t w = CovWeight<C>(a, g);
        const uint32_t p = k.Param;
        // Source channel after brightness.
        auto src = [&](auto c) -> uint32_t {
            const uint32_t v = Channel<D, c>(raw);
            if constexpr (White)
                return v;
            else
                return static_cast<uint32_t>(k.Bright[c][v]);
        };
        // Blend toward target x with the mode-1 rule of this depth.
        auto toward = [&](uint32_t x, uint32_t dc) -> uint32_t {
            if constexpr (n == 0) {
                if constexpr (k16)
                    return TableMix(k.DiffParam, dc, x);
                else
                    return Mix8(dc, x, p);
            } else {
                return Mix(dc, x, w * p, 8 * (n + 1));
            }
        };
        if constexpr (Mode == kAdd || Mode == kSub) {
            uint32_t scaled = MapChannels<D>(0, [&](auto c) -> uint32_t {
                if constexpr (k16) {
                    // 16-bit: the source is scaled by its coverage, then by p.
                    uint32_t v;
                    if constexpr (C == Cov::None)
                        v = src(c);
                    else if constexpr (C == Cov::Graph)
                        v = src(c) * g >> 8;
                    else if constexpr (C == Cov::Alpha) {
                        const uint32_t av = Channel<D, c>(raw) * a >> 8;  // brightness after alpha
                        v = White ? av : static_cast<uint32_t>(k.Bright[c][av]);
                    } else
                        v = src(c) * a * g >> 16;
                    return static_cast<uint32_t>(k.MulParam[v]);
                } else {
                    if constexpr (n == 0)
                        return static_cast<uint32_t>(k.MulParam[src(c)]);
                    else
                        return src(c) * w * p >> (8 * (n + 1));
                }
            });
            return Mode == kAdd ? SatAddPixel<D>(d, scaled) : SatSubPixel<D>(d, scaled);
        } else {
            return MapChannels<D>(d, [&](auto c) -> uint32_t {
                const uint32_t dc = Channel<D, c>(d);
                constexpr int bits = D::kBits[c];
                if constexpr (Mode == kCopy) {
                    if constexpr (n == 0)
                        return src(c);
                    else
                        return Mix(dc, src(c), w, 8 * n);
                } else if constexpr (Mode == kBlend) {
                    if constexpr (F == Form::Lerp6 && n == 0)
                        return k.Lerp6Param[src(c) * 64 + dc];
                    else
                        return toward(src(c), dc);
                } else if constexpr (Mode == kMultiply) {
                    if constexpr (n == 0)
                        return src(c) * dc >> bits;
                    else
                        return src(c) * dc * w >> (bits + 8 * n);
                } else if constexpr (Mode == kInvBlend) {
                    const uint32_t inv = D::kMax[c] - Channel<D, c>(raw);
                    const uint32_t e = White ? inv : static_cast<uint32_t>(k.Bright[c][inv]);
                    return toward(e, dc);
                } else {
                    static_assert(Mode == kProduct, "blend mode without a form");
                    if constexpr (k16 && c == 1 && C == Cov::Alpha && White) {
                        // Green keeps five more bits of the product here.
                        const uint32_t e = src(c) * dc / 2, dd = dc * 32;
                        return ((dd << 16) + (e - dd) * a * p) >> 21;
                    } else {
                        return toward(src(c) * dc >> bits, dc);
                    }
                }
            });
        }
    }
}

// One source pixel of a draw: the transparency and alpha decisions, then
// BlendPixel. key is what the transparency test compares with transColor: the
// index of a palette source, the stored pixel of a direct one (all 32 bits at
// 32-bit depth). a is the source alpha (Alpha sources only), gByte the blend
// graph's byte under the pixel (Graph only). Updates d unless the pixel is
// skipped.
template <class D, int Mode, bool White, bool Graph, bool Alpha, bool Trans, Form F = Form::General>
inline void StepPixel(uint32_t raw, uint32_t key, uint32_t a, uint32_t gByte, uint32_t transColor,
                      uint32_t& d, const BlendSetup& k) {
    const uint32_t g = Graph ? k.Border[gByte] : 0;
    constexpr Cov kOpaque = Graph ? Cov::Graph : Cov::None;
    if constexpr (Alpha) {
        if (a == 0) return;  // a fully transparent texel is never painted
        if constexpr (Trans) {
            if (a == 255) {
                d = BlendPixel<D, Mode, White, kOpaque, F>(raw, a, g, d, k);
                return;
            }
        }
        d = BlendPixel < D, Mode, White, Graph ? Cov::AlphaGraph : Cov::Alpha, F > (raw, a, g, d, k);
    } else {
        if constexpr (Trans) {
            if (key == transColor) return;
        }
        d = BlendPixel<D, Mode, White, kOpaque, F>(raw, a, g, d, k);
        (void)key;
        (void)transColor;
    }
}

// A pixel of a run that the source's run code gives as opaque (Translucent
// false) or translucent (true): no transparency test; only a translucent
// pixel of an alpha source carries its alpha.
template <class D, int Mode, bool White, bool Graph, bool Alpha, bool Translucent>
inline void StepRunPixel(uint32_t raw, uint32_t a, uint32_t gByte, uint32_t& d, const BlendSetup& k) {
    const uint32_t g = Graph ? k.Border[gByte] : 0;
    if constexpr (Alpha && Translucent) {
        if (a == 0) return;
        d = BlendPixel < D, Mode, White, Graph ? Cov::AlphaGraph : Cov::Alpha > (raw, a, g, d, k);
    } else {
        d = BlendPixel < D, Mode, White, Graph ? Cov::Graph : Cov::None > (raw, a, g, d, k);
    }
}

}  // namespace BlendKernel
