// A plain scalar statement of the software blend rules, written apart from
// the renderer (divisions instead of tables, one channel at a time), that the
// differential tests compare every draw loop against.
#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>

namespace Reference {

enum class Context { Unscaled, Stretched };

struct Settings {
    bool depth32;
    int mode;  // after aliasing: mode 1 at p = 255 is 0
    int p;
    uint32_t bright;
    bool graph;        // a blend graph is given
    bool alphaSource;  // the source carries alpha
    bool trans;        // transparency flag non-zero
    Context context;
    bool runCode;  // the draw walks the run code
};

inline int Bits(bool d32, int c) { return d32 ? 8 : (c == 1 ? 6 : 5); }
inline int Shift(bool d32, int c) { return d32 ? 8 * c : (c == 0 ? 0 : c == 1 ? 5 : 11); }
inline int64_t Max(bool d32, int c) { return (int64_t{1} << Bits(d32, c)) - 1; }
inline int64_t Get(bool d32, uint32_t px, int c) { return (px >> Shift(d32, c)) & Max(d32, c); }
inline int64_t Scale255(int64_t n, int64_t v) { return n * v / 255; }  // truncates toward zero

// The colour result for one pixel given which coverage factors it carries.
inline uint32_t Blend(const Settings& s, uint32_t raw, int64_t a, int64_t g, bool useA, bool useG,
                      uint32_t d) {
    const bool d32 = s.depth32;
    const int n = int{useA} + int{useG};
    const int64_t w = (useA ? a : 1) * (useG ? g : 1);
    const bool white = (s.bright & 0xFFFFFF) == 0xFFFFFF;
    const bool plain = white && !s.graph && !s.alphaSource;
    const int64_t p = s.p;
    const bool perPixelUnscaled = s.context == Context::Unscaled && !s.runCode;
    if (s.mode == 1 && plain && p == 128 && perPixelUnscaled) {
        const uint32_t m = d32 ? 0x7F7F7F : 0x7BEF;
        return ((raw >> 1) & m) + ((d >> 1) & m);
    }
    if (s.mode == 0 && n == 0 && white) return d32 ? raw : (raw & 0xFFFF);
    uint32_t out = d32 ? (d & 0xFF000000u) : 0;
    for (int c = 0; c < 3; ++c) {
        const int64_t r = Get(d32, raw, c), dc = Get(d32, d, c), mx = Max(d32, c);
        const int64_t bc = (s.bright >> (8 * c)) & 0xFF;
        const int64_t sc = white ? r : Scale255(bc, r);
        const int bits = Bits(d32, c);
        auto general = [&](int64_t x) {
            if (n == 0) return d32 ? (dc * 256 + (x - dc) * p) >> 8 : dc + Scale255(p, x - dc);
            const int sh = 8 * (n + 1);
            return ((dc << sh) + (x - dc) * w * p) >> sh;
        };
        int64_t v = 0;
        switch (s.mode) {
        case 0: v = n == 0 ? sc : ((dc << (8 * n)) + (sc - dc) * w) >> (8 * n); break;
        case 1:
            if (n == 0 && !d32 && plain && perPixelUnscaled) {
                const int64_t j = p / 4;
                v = (sc * j + dc * (63 - j)) / 63;
            } else {
                v = general(sc);
            }
            break;
        case 2:
        case 3: {
            int64_t amount;
            if (d32) {
                amount = n == 0 ? Scale255(p, sc) : (sc * w * p) >> (8 * (n + 1));
            } else {
                int64_t scaled = sc;
                if (useG && !useA) scaled = (sc * g) >> 8;
                if (useA && !useG) scaled = white ? (r * a) >> 8 : Scale255(bc, (r * a) >> 8);
                if (useA && useG) scaled = (sc * a * g) >> 16;
                amount = Scale255(p, scaled);
            }
            v = s.mode == 2 ? std::min(dc + amount, mx) : std::max<int64_t>(dc - amount, 0);
            break;
        }
        case 4: v = n == 0 ? (sc * dc) >> bits : (sc * dc * w) >> (bits + 8 * n); break;
        case 10: {
            const int64_t e = white ? mx - r : Scale255(bc, mx - r);
            v = general(e);
            break;
        }
        case 11:
            if (!d32 && c == 1 && useA && !useG && white) {
                const int64_t e = sc * dc / 2, dd = dc * 32;
                v = ((dd << 16) + (e - dd) * a * p) >> 21;
            } else {
                v = general((sc * dc) >> bits);
            }
            break;
        }
        out |= static_cast<uint32_t>(v) << Shift(d32, c);
    }
    return out;
}

// The new destination pixel, or nothing when the pixel is left alone.
// opacity: the border table's value for the blend-graph byte under the pixel
// (blend-graph draws only); runKind: the run code's kind for the pixel
// (run-code draws only).
inline std::optional<uint32_t> Pixel(const Settings& s, uint32_t raw, uint32_t key, uint32_t transColor,
                                     int64_t alpha, int64_t opacity, uint32_t d, int runKind = 1) {
    const int64_t g = s.graph ? opacity : 0;
    bool useA = s.alphaSource;
    if (s.runCode) {
        if (runKind == 0) return std::nullopt;
        if (runKind == 1) useA = false;
        if (useA && alpha == 0) return std::nullopt;
    } else if (s.alphaSource) {
        if (alpha == 0) return std::nullopt;
        if (s.trans && alpha == 255) useA = false;
    } else if (s.trans && key == transColor) {
        return std::nullopt;
    }
    return Blend(s, raw, alpha, g, useA, s.graph, d);
}

}  // namespace Reference
