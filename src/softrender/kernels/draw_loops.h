// Building blocks of the image draws: how each kind of source pixel is read,
// how destination pixels are loaded and stored, and the compile-time
// dispatch that turns a draw's settings into one instantiated loop.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "softrender/draw/memimg.h"
#include "softrender/kernels/blend_kernel.h"

namespace DrawLoops {

using BlendKernel::Depth16;
using BlendKernel::Depth32;

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint32_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void Store16(uint8_t* p, uint32_t v) {
    const uint16_t h = static_cast<uint16_t>(v);
    std::memcpy(p, &h, 2);
}

// Destination pixels of a depth.
template <class D>
struct Dst;
template <>
struct Dst<Depth32> {
    static constexpr int kBytes = 4;
    static uint32_t Load(const uint8_t* p) { return Load32(p); }
    static void Store(uint8_t* p, uint32_t v) { Store32(p, v); }
};
template <>
struct Dst<Depth16> {
    static constexpr int kBytes = 2;
    static uint32_t Load(const uint8_t* p) { return Load16(p); }
    static void Store(uint8_t* p, uint32_t v) { Store16(p, v); }
};

// One source pixel as the kernel wants it: raw (the colour, a palette
// source's entry), key (what the transparency test compares) and alpha.
struct Texel {
    uint32_t raw, key, alpha;
};

// The six kinds of source an image draw reads.
template <class Depth, bool IsPalette, bool HasAlpha>
struct Source {
    using D = Depth;
    static constexpr bool kPalette = IsPalette;
    static constexpr bool kAlpha = HasAlpha;
    static constexpr bool k32 = std::is_same_v<Depth, Depth32>;
    static constexpr int kBytes = IsPalette ? 1 : (k32 || HasAlpha) ? 4 : 2;

    static Texel Read(const uint8_t* p, const uint8_t* palette) {
        if constexpr (IsPalette) {
            const uint32_t index = *p;
            return {k32 ? Load32(palette + index * 4) : Load16(palette + index * 2), index, 0};
        } else if constexpr (k32) {
            const uint32_t v = Load32(p);
            return {v, v, v >> 24};
        } else if constexpr (HasAlpha) {
            return {Load16(p), 0, p[2]};
        } else {
            const uint32_t v = Load16(p);
            return {v, v, 0};
        }
    }
};

using SrcPalette32 = Source<Depth32, true, false>;
using SrcDirect32 = Source<Depth32, false, false>;
using SrcAlpha32 = Source<Depth32, false, true>;
using SrcPalette16 = Source<Depth16, true, false>;
using SrcDirect16 = Source<Depth16, false, false>;
using SrcAlpha16 = Source<Depth16, false, true>;

// Runs f with S set to the source kind of a base; false when the base's
// format is not drawn (formats 2 and 3).
template <class F>
bool WithSourceKind(const MemImgBase* base, F&& f) {
    const bool alpha = base->UseAlpha != 0;
    if (base->ImageFormat == MEMIMG_FORMAT_XRGB32) {
        if (base->UsePalette)
            f(SrcPalette32{});
        else if (alpha)
            f(SrcAlpha32{});
        else
            f(SrcDirect32{});
        return true;
    }
    if (base->ImageFormat == MEMIMG_FORMAT_RGB565) {
        if (base->UsePalette)
            f(SrcPalette16{});
        else if (alpha)
            f(SrcAlpha16{});
        else
            f(SrcDirect16{});
        return true;
    }
    return false;
}

template <class F>
void WithBool(bool b, F&& f) {
    if (b)
        f(std::true_type{});
    else
        f(std::false_type{});
}

// Runs f(kind, white, graph): the source kind of a base, and whether the
// brightness is white and a blend graph is given, as compile-time values.
template <class F>
void WithSourceSettings(const MemImgBase* base, bool white, bool graph, F&& f) {
    WithSourceKind(base, [&](auto kind) {
        WithBool(white, [&](auto w) { WithBool(graph, [&](auto g) { f(kind, w, g); }); });
    });
}

// Runs f with the blend mode as a compile-time constant; modes without loops
// do nothing.
template <class F>
void WithMode(int mode, F&& f) {
    using namespace BlendKernel;
    switch (mode) {
    case kCopy: f(std::integral_constant<int, kCopy>{}); break;
    case kBlend: f(std::integral_constant<int, kBlend>{}); break;
    case kAdd: f(std::integral_constant<int, kAdd>{}); break;
    case kSub: f(std::integral_constant<int, kSub>{}); break;
    case kMultiply: f(std::integral_constant<int, kMultiply>{}); break;
    case kInvBlend: f(std::integral_constant<int, kInvBlend>{}); break;
    case kProduct: f(std::integral_constant<int, kProduct>{}); break;
    default: break;
    }
}

// The blend mode a draw really runs, or -1 when it draws nothing: a blend
// at p = 255 is the copy, exactly; a blend, add or subtract at p = 0 changes
// no pixel, and modes without loops draw nothing.
inline int EffectiveMode(int mode, int param) {
    using namespace BlendKernel;
    param = std::clamp(param, 0, 255);
    if (!IsDrawnMode(mode)) return -1;
    if (param == 0 && (mode == kBlend || mode == kAdd || mode == kSub)) return -1;
    if (mode == kBlend && param == 255) return kCopy;
    return mode;
}

inline bool IsUsableBlendGraph(const MEMIMG* graph, int needWidth, int needHeight) {
    return graph->Magic == MEMIMG_MAGIC && graph->Base != nullptr &&
           graph->Base->ImageFormat == MEMIMG_FORMAT_MASK8 && graph->Width >= needWidth &&
           graph->Height >= needHeight;
}

// Intersection of a and b; empty rectangles have right <= left or bottom <= top.
inline RECT Intersect(const RECT& a, const RECT& b) {
    RECT r;
    r.left = a.left > b.left ? a.left : b.left;
    r.top = a.top > b.top ? a.top : b.top;
    r.right = a.right < b.right ? a.right : b.right;
    r.bottom = a.bottom < b.bottom ? a.bottom : b.bottom;
    return r;
}

}  // namespace DrawLoops
