// A plain scalar statement of the 3D triangle writers, one channel at a time
// in 64-bit integers with divisions instead of tables, for the differential
// tests. Mended behaviour: add and subtract saturate each channel on its own
// and keep byte 3, and a texel of alpha 0 is never painted.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

namespace tri3d_ref {

struct Settings {
    bool depth16 = false;
    bool vertex = false;  // vertex-colour shading, else brightness
    int mode = 0;         // 0, 1, 2, 3, 4, 10, 11
    int p = 255;
    uint32_t bright = 0xFFFFFF;
    bool palette = false, alpha = false, graph = false, trans = false;
};

struct Texel {
    uint32_t raw = 0;  // colour: palette entry or texel (the colour word at 16 bits)
    uint32_t key = 0;  // index of a palette texel, whole texel otherwise
    int64_t a = 0;     // texel alpha
    int64_t g = 0;     // blend-graph opacity
};

// Vertex colour of the pixel, blue, green, red, alpha (already 0..256).
struct Shade {
    int64_t c[3] = {256, 256, 256};
    int64_t alpha = 256;
};

inline int Bits(bool d16, int c) { return d16 ? (c == 1 ? 6 : 5) : 8; }
inline int Shift(bool d16, int c) { return d16 ? (c == 0 ? 0 : c == 1 ? 5 : 11) : 8 * c; }
inline int64_t Max(bool d16, int c) { return (int64_t{1} << Bits(d16, c)) - 1; }
inline int64_t Get(bool d16, uint32_t px, int c) { return (px >> Shift(d16, c)) & Max(d16, c); }
inline int64_t Mul255(int64_t n, int64_t v) { return n * v / 255; }  // truncates toward zero
inline bool White(uint32_t bright) { return (bright & 0xFFFFFF) == 0xFFFFFF; }
// (d x 2^k + (x - d) x w) >> k, exactly, rounding down.
inline int64_t L(int64_t d, int64_t x, int64_t w, int k) {
    const int64_t num = d * (int64_t{1} << k) + (x - d) * w;
    return num >= 0 ? num >> k : -((-num + (int64_t{1} << k) - 1) >> k);
}

// The blend mode a triangle runs, or -1 when it draws nothing at all (not
// even depth).
inline int RunMode(const Settings& s) {
    const int m = s.mode;
    if (!(m == 0 || m == 1 || m == 2 || m == 3 || m == 4 || m == 10 || m == 11)) return -1;
    if (s.vertex) return m;
    if (m == 1 && s.p == 255) return 0;
    if (s.p == 0 && (m == 1 || m == 2 || (m == 3 && !s.palette))) return -1;
    return m;
}

// The new destination pixel under brightness shading, for mode (RunMode).
inline uint32_t BrightBlend(const Settings& s, int mode, const Texel& t, bool useA, uint32_t d) {
    const bool d16 = s.depth16, white = White(s.bright);
    const int64_t p = s.p;
    if (mode == 0 && !useA && !s.graph && white) return d16 ? (t.raw & 0xFFFF) : t.raw;
    uint32_t out = d16 ? 0 : (d & 0xFF000000u);
    for (int c = 0; c < 3; ++c) {
        const int64_t tc = Get(d16, t.raw, c), dc = Get(d16, d, c), mx = Max(d16, c);
        const int64_t bc = (s.bright >> (8 * c)) & 0xFF;
        const int bits = Bits(d16, c);
        const int64_t sc = white ? tc : Mul255(bc, tc);
        int64_t v = 0;
        if (!d16) {
            // 32 bits: the factors of the mode multiply into one weight.
            const bool useP = mode == 1 || mode == 2 || mode == 3 || mode == 10 || mode == 11;
            const int n = int(s.graph) + int(useA) + int(useP);
            const int64_t W = (s.graph ? t.g : 1) * (useA ? t.a : 1) * (useP ? p : 1);
            const int k = 8 * n;
            switch (mode) {
            case 0: v = n == 0 ? sc : L(dc, sc, W, k); break;
            case 1: v = L(dc, sc, W, k); break;
            case 10: v = L(dc, white ? 255 - tc : Mul255(bc, 255 - tc), W, k); break;
            case 11: v = L(dc, sc * dc >> 8, W, k); break;
            case 4: v = n == 0 ? dc * sc >> 8 : dc * sc * W >> (8 + k); break;
            case 2:
            case 3: {
                const int64_t amount = n == 1 ? Mul255(p, sc) : sc * W >> k;
                v = mode == 2 ? std::min<int64_t>(dc + amount, 255) : std::max<int64_t>(dc - amount, 0);
                break;
            }
            }
        } else {
            // 16 bits: one form per column of plain, graph, alpha, both.
            const int64_t g = t.g, a = t.a;
            auto mix = [&](int64_t x) {
                if (!s.graph && !useA) return dc + Mul255(p, x - dc);
                if (s.graph && !useA) return L(dc, x, g * p, 16);
                if (!s.graph && useA) return L(dc, x, a * p, 16);
                return L(dc, x, g * a * p, 24);
            };
            switch (mode) {
            case 0:
                v = !s.graph && !useA  ? sc
                    : s.graph && !useA ? L(dc, sc, g, 8)
                    : !s.graph         ? L(dc, sc, a, 8)
                                       : L(dc, sc, g * a, 16);
                break;
            case 1: v = mix(sc); break;
            case 10: v = mix(white ? mx - tc : Mul255(bc, mx - tc)); break;
            case 11:
                if (c == 1 && useA && !s.graph && white) {
                    const int64_t m2 = sc * dc >> 1;
                    v = L(32 * dc, m2, a * p, 16) >> 5;  // (d 2^21 + (m' - 32 d) a p) >> 21
                } else {
                    v = mix(sc * dc >> bits);
                }
                break;
            case 4:
                v = !s.graph && !useA  ? sc * dc >> bits
                    : s.graph && !useA ? sc * dc * g >> (bits + 8)
                    : !s.graph         ? sc * dc * a >> (bits + 8)
                                       : sc * dc * g * a >> (bits + 16);
                break;
            case 2:
            case 3: {
                int64_t scaled = sc;
                if (s.graph && !useA) scaled = sc * g >> 8;
                if (!s.graph && useA) scaled = white ? tc * a >> 8 : Mul255(bc, tc * a >> 8);
                if (s.graph && useA) scaled = sc * g * a >> 16;
                const int64_t amount = Mul255(p, scaled);
                v = mode == 2 ? std::min(dc + amount, mx) : std::max<int64_t>(dc - amount, 0);
                break;
            }
            }
        }
        out |= uint32_t(v) << Shift(d16, c);
    }
    return out;
}

// The new destination pixel under vertex shading.
inline uint32_t VertexBlend(const Settings& s, const Texel& t, bool useA, const Shade& sh, uint32_t d) {
    const bool d16 = s.depth16;
    const int64_t ca = sh.alpha, g = t.g, a = t.a;
    uint32_t out = d16 ? 0 : (d & 0xFF000000u);
    for (int c = 0; c < 3; ++c) {
        const int64_t tc = Get(d16, t.raw, c), dc = Get(d16, d, c), mx = Max(d16, c), cc = sh.c[c];
        const int q = Bits(d16, c) + 8;  // a field times a colour back to the field
        const int64_t sc = tc * cc >> 8;
        auto weigh = [&](int64_t y) {
            if (!s.graph && !useA) return L(dc, y, ca, 8);
            if (s.graph && !useA) return L(dc, y, g * ca, 16);
            if (!s.graph && useA) return L(dc, y, a * ca, 16);
            return L(dc, y, g * a * ca, 24);
        };
        int64_t v = 0;
        switch (s.mode) {
        case 0:
            v = !s.graph && !useA  ? sc
                : s.graph && !useA ? L(dc, sc, g, 8)
                : !s.graph         ? L(dc, sc, a, 8)
                                   : L(dc, sc, g * a, 16);
            break;
        case 1: v = weigh(sc); break;
        case 10: v = weigh((mx - tc) * cc >> 8); break;
        case 11: v = weigh(tc * cc * dc >> q); break;
        case 4:
            v = !s.graph && !useA  ? tc * dc * cc >> q
                : s.graph && !useA ? tc * dc * cc * g >> (q + 8)
                : !s.graph         ? tc * dc * cc * a >> (q + 8)
                                   : sc * dc * a * g >> (q + 8);
            break;
        case 2:
        case 3: {
            const int64_t amount = !s.graph && !useA  ? tc * cc * ca >> 16
                                   : s.graph && !useA ? tc * cc * ca * g >> 24
                                   : !s.graph         ? tc * cc * a * ca >> 24
                                                      : sc * a * ca * g >> 24;
            v = s.mode == 2 ? std::min(dc + amount, mx) : std::max<int64_t>(dc - amount, 0);
            break;
        }
        }
        out |= uint32_t(v) << Shift(d16, c);
    }
    return out;
}

// One texel over destination d, or nothing when the texel is skipped.
inline std::optional<uint32_t> Pixel(const Settings& s, int mode, const Texel& t, const Shade& sh, uint32_t d,
                                     uint32_t transColor) {
    bool useA = false;
    if (s.alpha) {
        if (t.a == 0) return std::nullopt;
        useA = !(s.trans && t.a == 255);
    } else if (s.trans && t.key == transColor) {
        return std::nullopt;
    }
    return s.vertex ? VertexBlend(s, t, useA, sh, d) : BrightBlend(s, mode, t, useA, d);
}

// The texel a pixel shows from its u/w, v/w and 1/w accumulators, or nothing
// off the texture: after turning a negative 1/w and both others round,
// 0 <= u/w < 1/w and 0 <= v/w < 1/w, with 1/w below 2^31; then column =
// u/w x (1 / (1/w)) x width, each step rounded to single precision,
// truncated, at most width - 1.
inline bool TexelAt(uint32_t uw, uint32_t vw, uint32_t w, int64_t width, int64_t height, int64_t* tu,
                    int64_t* tv) {
    int64_t U = int32_t(uw), V = int32_t(vw), W = int32_t(w);
    if (W < 0) U = -U, V = -V, W = -W;
    if (W == 0 || W > INT32_MAX) return false;
    if (U < 0 || V < 0 || U >= W || V >= W) return false;
    const float r = 1.0f / float(W);
    const float fu = float(U) * r, fv = float(V) * r;
    *tu = std::min<int64_t>(int64_t(fu * float(width)), width - 1);
    *tv = std::min<int64_t>(int64_t(fv * float(height)), height - 1);
    return true;
}

inline int64_t Colour(uint32_t accumulator) {
    const int64_t c = int32_t(accumulator);
    const int64_t t = c / 16384;  // toward zero
    return std::clamp<int64_t>(t, 0, 256);
}

}  // namespace tri3d_ref
