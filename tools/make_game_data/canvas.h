// A floating-point RGBA picture with antialiased shape painting: the pictures
// are drawn as signed distance fields (negative inside) so edges fall exactly
// where the sizes say, then flattened to 8-bit RGB for the PNG files.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

struct Rgb {
    float r, g, b;
};

inline Rgb Mix(Rgb a, Rgb b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
inline Rgb Scale(Rgb a, float s) { return {a.r * s, a.g * s, a.b * s}; }
// 0..255 components, as colours are usually written down.
constexpr Rgb Hex(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f}; }

inline float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
inline float SmoothStep(float e0, float e1, float x) {
    float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

struct Canvas {
    int width = 0, height = 0;
    std::vector<float> rgba;  // straight alpha, row by row

    Canvas(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4, 0.0f) {}
    float* At(int x, int y) { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
    const float* At(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }

    // Source-over of one colour with coverage a at (x, y); outside is ignored.
    void Blend(int x, int y, Rgb c, float a) {
        if (x < 0 || y < 0 || x >= width || y >= height || a <= 0) return;
        a = std::min(a, 1.0f);
        float* p = At(x, y);
        float outA = a + p[3] * (1 - a);
        if (outA <= 0) return;
        p[0] = (c.r * a + p[0] * p[3] * (1 - a)) / outA;
        p[1] = (c.g * a + p[1] * p[3] * (1 - a)) / outA;
        p[2] = (c.b * a + p[2] * p[3] * (1 - a)) / outA;
        p[3] = outA;
    }
    // Light added to the colour (for glows on opaque pictures and emissive sheets).
    void Add(int x, int y, Rgb c, float a) {
        if (x < 0 || y < 0 || x >= width || y >= height || a <= 0) return;
        float* p = At(x, y);
        p[0] += c.r * a;
        p[1] += c.g * a;
        p[2] += c.b * a;
        p[3] = std::max(p[3], std::min(1.0f, a));
    }
};

// Paints the region where distance(x, y) < 0 (pixel centres at +0.5), with
// a one-pixel antialiased rim, in colour(x, y). Only the box x0..x1, y0..y1
// is visited.
template <class Distance, class Colour>
void PaintShape(Canvas& c, int x0, int y0, int x1, int y1, Distance distance, Colour colour,
                float opacity = 1) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, c.width - 1), y1 = std::min(y1, c.height - 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            float px = x + 0.5f, py = y + 0.5f;
            float cover = Clamp01(0.5f - distance(px, py));
            if (cover > 0) c.Blend(x, y, colour(px, py), cover * opacity);
        }
}

// Signed distances.
inline float CircleDistance(float x, float y, float cx, float cy, float r) {
    return std::hypot(x - cx, y - cy) - r;
}
inline float BoxDistance(float x, float y, float cx, float cy, float hw, float hh, float round = 0) {
    float dx = std::fabs(x - cx) - (hw - round), dy = std::fabs(y - cy) - (hh - round);
    float outside = std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f));
    return outside + std::min(std::max(dx, dy), 0.0f) - round;
}
inline float SegmentDistance(float x, float y, float ax, float ay, float bx, float by, float r) {
    float vx = bx - ax, vy = by - ay, wx = x - ax, wy = y - ay;
    float t = Clamp01((wx * vx + wy * vy) / (vx * vx + vy * vy));
    return std::hypot(wx - vx * t, wy - vy * t) - r;
}
// Convex polygon given counter-clockwise or clockwise: the largest signed
// distance to its edge lines (exact inside, close enough outside for the rim).
float ConvexPolygonDistance(float x, float y, const float* points, int count);

// A small deterministic generator, so every build draws the same pictures.
struct Dice {
    std::uint32_t state;
    explicit Dice(std::uint32_t seed) : state(seed ? seed : 1) {}
    std::uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    float Unit() { return (Next() >> 8) * (1.0f / 16777216.0f); }  // [0, 1)
    float Range(float lo, float hi) { return lo + (hi - lo) * Unit(); }
};

// Flattening. A sprite keeps the pixels at least half covered, in their own
// colour (hard edges: a colour-keyed sprite has no partial transparency),
// and writes `key` everywhere else; a colour that would equal the key inside
// the sprite is nudged by one step so it still shows.
std::vector<std::uint8_t> FlattenSprite(const Canvas& c, Rgb key);
// An opaque picture: every pixel composited over `under`.
std::vector<std::uint8_t> FlattenOpaque(const Canvas& c, Rgb under);
