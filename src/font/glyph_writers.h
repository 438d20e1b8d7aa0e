// Writers that copy one cached character into a software image: one
// instantiation per target depth, font type, orientation and transparency,
// so the pixel loop tests none of them.
#pragma once

#include <cstdint>
#include <cstring>

// The kinds of image text is written into.
enum class GlyphTarget {
    Depth32,       // X8R8G8B8 (the alpha byte carries coverage for grey fonts)
    Depth16,       // R5G6B5, 2 bytes
    Depth16Alpha,  // R5G6B5 with the alpha in the third byte, 4 bytes
    Depth8,        // palette index
};

constexpr int GlyphTargetBytes(GlyphTarget t) {
    return t == GlyphTarget::Depth16 ? 2 : t == GlyphTarget::Depth8 ? 1 : 4;
}

// The part of a character's box to write, and where.
struct GlyphSpan {
    const std::uint8_t* cell;  // the cell's top-left byte in the cache
    int cachePitch;
    int bx0, bx1, by0, by1;  // box columns and rows to write, end exclusive
    int boxHeight;
    std::uint8_t* dest;  // the target's top-left pixel
    int destPitch;
    int x0, y0;  // target position of the box's top-left corner (for vertical
                 // text, of the turned box's top-left)
};

namespace glyph_writers {

template <GlyphTarget T>
inline void Store(std::uint8_t* p, std::uint32_t v) {
    if constexpr (T == GlyphTarget::Depth8) {
        *p = static_cast<std::uint8_t>(v);
    } else if constexpr (T == GlyphTarget::Depth16) {
        const std::uint16_t w = static_cast<std::uint16_t>(v);
        std::memcpy(p, &w, 2);
    } else {
        std::memcpy(p, &v, 4);
    }
}

// Blends edge toward text by t / 256 per channel with floor division.
inline std::uint32_t MixChannel(std::uint32_t text, std::uint32_t edge, int shift, std::uint32_t mask,
                                int t) {
    const int a = static_cast<int>((text >> shift) & mask), b = static_cast<int>((edge >> shift) & mask);
    return static_cast<std::uint32_t>(b + (((a - b) * t) >> 8)) << shift;
}

// The pixel value for one cache value; returns false for no coverage.
template <GlyphTarget T, int Type>
inline bool PixelFor(unsigned v, std::uint32_t text, std::uint32_t edge, std::uint32_t* out) {
    constexpr int alphaShift = T == GlyphTarget::Depth16Alpha ? 16 : 24;
    if constexpr (Type == 0) {
        if (v == 0) return false;
        *out = text;
    } else if constexpr (Type == 1) {
        if (v == 0) return false;
        *out = v == 1 ? text : (T == GlyphTarget::Depth32 ? edge & 0xFFFFFF : edge);
    } else if constexpr (Type == 2) {
        v &= 15;
        if (v == 0) return false;
        *out = text | (v * 16u) << alphaShift;
    } else {
        const int g = static_cast<int>(v & 15), e = static_cast<int>(v >> 4);
        if (g == 15) {
            *out = text | 255u << alphaShift;
        } else if (g == 0) {
            if (e == 0) return false;
            *out = edge | static_cast<std::uint32_t>(e * 16) << alphaShift;
        } else {
            const int a = (15 - g) * e + 16 * g;
            const int t = 4096 * g / a;
            std::uint32_t rgb;
            if constexpr (T == GlyphTarget::Depth32)
                rgb = MixChannel(text, edge, 16, 0xFF, t) | MixChannel(text, edge, 8, 0xFF, t) |
                      MixChannel(text, edge, 0, 0xFF, t);
            else
                rgb = MixChannel(text, edge, 11, 0x1F, t) | MixChannel(text, edge, 5, 0x3F, t) |
                      MixChannel(text, edge, 0, 0x1F, t);
            *out = rgb | static_cast<std::uint32_t>(a) << alphaShift;
        }
    }
    return true;
}

template <int Type>
inline unsigned Fetch(const std::uint8_t* row, int x) {
    if constexpr (Type == 0)
        return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    else
        return row[x];
}

template <GlyphTarget T, int Type, bool Vertical, bool Transparent>
void WriteGlyph(const GlyphSpan& s, std::uint32_t text, std::uint32_t edge) {
    constexpr int bytes = GlyphTargetBytes(T);
    for (int by = s.by0; by < s.by1; ++by) {
        const std::uint8_t* row = s.cell + static_cast<std::ptrdiff_t>(by) * s.cachePitch;
        std::uint8_t* p;
        std::ptrdiff_t step;
        if constexpr (Vertical) {
            // Box row by runs down the target column boxHeight - 1 - by.
            p = s.dest + static_cast<std::ptrdiff_t>(s.y0 + s.bx0) * s.destPitch +
                static_cast<std::ptrdiff_t>(s.x0 + s.boxHeight - 1 - by) * bytes;
            step = s.destPitch;
        } else {
            p = s.dest + static_cast<std::ptrdiff_t>(s.y0 + by) * s.destPitch +
                static_cast<std::ptrdiff_t>(s.x0 + s.bx0) * bytes;
            step = bytes;
        }
        for (int bx = s.bx0; bx < s.bx1; ++bx, p += step) {
            std::uint32_t value;
            if (PixelFor<T, Type>(Fetch<Type>(row, bx), text, edge, &value))
                Store<T>(p, value);
            else if constexpr (!Transparent)
                Store<T>(p, 0);
        }
    }
}

using Writer = void (*)(const GlyphSpan&, std::uint32_t, std::uint32_t);

template <GlyphTarget T, int Type>
constexpr bool Drawable() {
    // Grey levels need an alpha channel; an 8-bit screen has no grey fonts.
    if constexpr (Type >= 2) return T == GlyphTarget::Depth32 || T == GlyphTarget::Depth16Alpha;
    return T != GlyphTarget::Depth16Alpha;
}

template <GlyphTarget T, int Type>
Writer Pick(bool vertical, bool transparent) {
    if constexpr (!Drawable<T, Type>()) {
        return nullptr;
    } else {
        if (vertical)
            return transparent ? &WriteGlyph<T, Type, true, true> : &WriteGlyph<T, Type, true, false>;
        return transparent ? &WriteGlyph<T, Type, false, true> : &WriteGlyph<T, Type, false, false>;
    }
}

template <GlyphTarget T>
Writer PickForType(int type, bool vertical, bool transparent) {
    switch (type) {
    case 0: return Pick<T, 0>(vertical, transparent);
    case 1: return Pick<T, 1>(vertical, transparent);
    case 2: return Pick<T, 2>(vertical, transparent);
    default: return Pick<T, 3>(vertical, transparent);
    }
}

// The writer for a target, font type (0 to 3) and orientation, or null when
// that type is not drawn on that target.
inline Writer SelectWriter(GlyphTarget target, int type, bool vertical, bool transparent) {
    switch (target) {
    case GlyphTarget::Depth32: return PickForType<GlyphTarget::Depth32>(type, vertical, transparent);
    case GlyphTarget::Depth16: return PickForType<GlyphTarget::Depth16>(type, vertical, transparent);
    case GlyphTarget::Depth16Alpha:
        return PickForType<GlyphTarget::Depth16Alpha>(type, vertical, transparent);
    default: return PickForType<GlyphTarget::Depth8>(type, vertical, transparent);
    }
}

}  // namespace glyph_writers
