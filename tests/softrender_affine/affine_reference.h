// A plain scalar statement of the affine drawers' per-pixel arithmetic, one
// channel at a time with divisions instead of tables, for the differential
// tests. Mended behaviour: add and subtract saturate each channel on its own
// and keep byte 3, and a texel of alpha 0 is never painted.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "softrender/affine/affine_geometry.h"

struct RefState {
    bool depth16 = false;
    int mode = 0;  // 0, 1, 2, 3, 4, 10 or 11 (mode 1 at 255 already made 0)
    int p = 0;
    uint32_t bright = 0xFFFFFF;
    bool flat = false;  // the flat colour: raw is the prepared colour
    bool graph = false;
    bool alpha = false;
    bool trans = false;
    uint32_t transColor = 0;
};

struct RefTexel {
    uint32_t raw = 0;  // palette entry or source pixel (the colour word at 16 bits)
    uint32_t key = 0;  // what the transparency test compares
    int a = 0;         // source alpha
    int g = 0;         // blend-graph value after the border table
};

inline int64_t RefFloorShift(int64_t num, int shift) {
    const int64_t den = int64_t(1) << shift;
    return num >= 0 ? num / den : -((-num + den - 1) / den);
}

inline bool RefWhite(uint32_t bright) { return (bright & 0xFFFFFF) == 0xFFFFFF; }

inline uint32_t RefPrepareFlat(uint32_t colour, bool depth16, uint32_t bright) {
    auto mul = [](uint32_t b, uint32_t v) { return b * v / 255; };
    const uint32_t bb = bright & 255, bg = (bright >> 8) & 255, br = (bright >> 16) & 255;
    if (depth16) {
        colour &= 0xFFFF;
        return mul(br, colour >> 11) << 11 | mul(bg, (colour >> 5) & 63) << 5 | mul(bb, colour & 31);
    }
    return (colour & 0xFF000000) | mul(br, (colour >> 16) & 255) << 16 | mul(bg, (colour >> 8) & 255) << 8 |
           mul(bb, colour & 255);
}

// The new destination pixel, or nothing when the texel is skipped.
inline std::optional<uint32_t> RefPixel(const RefState& st, const RefTexel& t, uint32_t d) {
    if (!st.flat) {
        if (st.alpha && t.a == 0) return std::nullopt;
        if (!st.alpha && st.trans && t.key == st.transColor) return std::nullopt;
    }
    const bool white = st.flat || RefWhite(st.bright);
    const bool useA = !st.flat && st.alpha && !(st.trans && t.a == 255);
    const bool useG = !st.flat && st.graph;
    const int n = int(useA) + int(useG);
    const int64_t w = (useA ? t.a : 1) * int64_t(useG ? t.g : 1);
    const int64_t p = st.p;
    if (st.mode == 0 && n == 0 && white) return st.depth16 ? (t.raw & 0xFFFF) : t.raw;

    static const int kShift32[3] = {0, 8, 16}, kBits32[3] = {8, 8, 8};
    static const int kShift16[3] = {0, 5, 11}, kBits16[3] = {5, 6, 5};
    uint32_t out = st.depth16 ? 0 : (d & 0xFF000000);
    for (int c = 0; c < 3; ++c) {
        const int shift = st.depth16 ? kShift16[c] : kShift32[c];
        const int bits = st.depth16 ? kBits16[c] : kBits32[c];
        const int64_t max = (int64_t(1) << bits) - 1;
        const int64_t b = (st.bright >> (8 * c)) & 255;
        const int64_t s = (t.raw >> shift) & max;
        const int64_t dc = (d >> shift) & max;
        auto bright = [&](int64_t v) { return white ? v : b * v / 255; };
        const int64_t s1 = bright(s);
        auto toward = [&](int64_t x) -> int64_t {
            if (n == 0)
                return st.depth16 ? dc + p * (x - dc) / 255 : RefFloorShift(dc * 256 + (x - dc) * p, 8);
            const int k = 8 * (n + 1);
            return RefFloorShift((dc << k) + (x - dc) * w * p, k);
        };
        int64_t r = 0;
        switch (st.mode) {
        case 0: r = n == 0 ? s1 : RefFloorShift((dc << (8 * n)) + (s1 - dc) * w, 8 * n); break;
        case 1: r = toward(s1); break;
        case 2:
        case 3: {
            int64_t e;
            if (!st.depth16) {
                e = n == 0 ? p * s1 / 255 : (s1 * w * p) >> (8 * (n + 1));
            } else {
                int64_t v;
                if (n == 0)
                    v = s1;
                else if (useG && !useA)
                    v = (s1 * t.g) >> 8;
                else if (useA && !useG)
                    v = bright((s * t.a) >> 8);
                else
                    v = (s1 * t.g * t.a) >> 16;
                e = p * v / 255;
            }
            r = st.mode == 2 ? std::min(dc + e, max) : std::max<int64_t>(dc - e, 0);
            break;
        }
        case 4: r = (s1 * dc * w) >> (bits + 8 * n); break;
        case 10: r = toward(st.flat ? max - s : bright(max - s)); break;
        case 11:
            if (st.depth16 && c == 1 && useA && !useG && white) {
                const int64_t q = (s1 * dc) >> 1;
                r = ((dc << 21) + (q - 32 * dc) * t.a * p) >> 21;
            } else {
                r = toward((s1 * dc) >> bits);
            }
            break;
        }
        out |= uint32_t(r) << shift;
    }
    return out;
}

// The top-left rule stated point by point, on exact edge functions: a point is
// inside when it is strictly inside every edge, or on an edge that is a top
// edge (horizontal, interior below) or a left edge (interior to its right).
inline bool ReferenceInside(const MemImgTriangle& t, long long px, long long py) {
    using Wide = __int128;
    long long x[3], y[3];
    for (int i = 0; i < 3; ++i) x[i] = t.Corners[i].X, y[i] = t.Corners[i].Y;
    const Wide area = Wide(x[1] - x[0]) * (y[2] - y[0]) - Wide(y[1] - y[0]) * (x[2] - x[0]);
    if (area == 0) return false;
    if (area < 0) std::swap(x[1], x[2]), std::swap(y[1], y[2]);
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const long long dx = x[j] - x[i], dy = y[j] - y[i];
        const Wide e = Wide(dx) * (py - y[i]) - Wide(dy) * (px - x[i]);
        if (e < 0) return false;
        if (e == 0 && !(dy < 0 || (dy == 0 && dx > 0))) return false;
    }
    return true;
}
