/*
 * Out-of-line helpers for canvas.h. The first gives the convex polygon's signed distance. The
 * other two flatten a float RGBA Canvas into packed 8-bit RGB, three bytes per pixel, row by row.
 * Both flatteners round each clamped component through ToByte.
 */
#include "canvas.h"

float ConvexPolygonDistance(float x, float y, const float* points, int count) {
    // Orientation decides which side of each edge is inside.
    float area = 0;
    for (int i = 0; i < count; ++i) {
        int j = (i + 1) % count;
        area += points[2 * i] * points[2 * j + 1] - points[2 * j] * points[2 * i + 1];
    }
    // The shoelace sum is twice the signed area. Its sign flips the normals below so either
    // winding gives outward normals; a zero-area polygon counts as negative.
    float sign = area > 0 ? 1.0f : -1.0f;
    // If every edge has zero length, this starting value is what comes back.
    float worst = -1e9f;
    for (int i = 0; i < count; ++i) {
        int j = (i + 1) % count;
        float ex = points[2 * j] - points[2 * i], ey = points[2 * j + 1] - points[2 * i + 1];
        float len = std::hypot(ex, ey);
        if (len <= 0) continue;
        // Outward normal for the given orientation.
        float nx = ey / len * sign, ny = -ex / len * sign;
        worst = std::max(worst, (x - points[2 * i]) * nx + (y - points[2 * i + 1]) * ny);
    }
    return worst;
}

// Clamps, then rounds to nearest: 0.5 gives 127.5, which rounds to 128.
static std::uint8_t ToByte(float v) { return static_cast<std::uint8_t>(std::lround(Clamp01(v) * 255.0f)); }

std::vector<std::uint8_t> FlattenSprite(const Canvas& c, Rgb key) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(c.width) * c.height * 3);
    std::uint8_t k[3] = {ToByte(key.r), ToByte(key.g), ToByte(key.b)};
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const float* p = c.At(x, y);
            std::uint8_t* o = &out[(static_cast<std::size_t>(y) * c.width + x) * 3];
            if (p[3] < 0.5f) {
                o[0] = k[0], o[1] = k[1], o[2] = k[2];
                continue;
            }
            o[0] = ToByte(p[0]), o[1] = ToByte(p[1]), o[2] = ToByte(p[2]);
            // With a white key, a white pixel becomes 255,255,254; with a key whose blue is 0,
            // blue becomes 1.
            if (o[0] == k[0] && o[1] == k[1] && o[2] == k[2]) o[2] = k[2] ? k[2] - 1 : 1;
        }
    return out;
}

std::vector<std::uint8_t> FlattenOpaque(const Canvas& c, Rgb under) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(c.width) * c.height * 3);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const float* p = c.At(x, y);
            std::uint8_t* o = &out[(static_cast<std::size_t>(y) * c.width + x) * 3];
            // Straight alpha over `under`: red 1 at alpha 0.25 over black gives 0.25, which
            // becomes 64.
            o[0] = ToByte(p[0] * p[3] + under.r * (1 - p[3]));
            o[1] = ToByte(p[1] * p[3] + under.g * (1 - p[3]));
            o[2] = ToByte(p[2] * p[3] + under.b * (1 - p[3]));
        }
    return out;
}
