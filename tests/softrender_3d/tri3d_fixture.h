// Small fixtures for drawing single 3D triangles in tests: vertices, a
// destination with an optional depth image, and one-texel textures, so that
// every covered pixel shows the same blend.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "softrender/draw/draw_context.h"
#include "softrender/test_images.h"
#include "softrender/triangle3d/triangle3d.h"

inline MemImgVertex Vtx(float x, float y, float z = 0.5f, float rhw = 1.0f, float u = 0.5f, float v = 0.5f,
                        uint32_t bgra = 0xFFFFFFFF) {
    MemImgVertex p{};
    p.x = x, p.y = y, p.z = z, p.rhw = rhw, p.u = u, p.v = v;
    p.b = uint8_t(bgra), p.g = uint8_t(bgra >> 8), p.r = uint8_t(bgra >> 16), p.a = uint8_t(bgra >> 24);
    return p;
}

// A triangle over the whole of a w x h destination, one texture position and
// vertex colour (0xAARRGGBB) everywhere.
struct Cover {
    MemImgVertex v[3];
    Cover(int w, int h, uint32_t argb = 0xFFFFFFFF, float z = 0.5f) {
        v[0] = Vtx(-1, -1, z, 1, 0.5f, 0.5f, argb);
        v[1] = Vtx(2.0f * w + 2, -1, z, 1, 0.5f, 0.5f, argb);
        v[2] = Vtx(-1, 2.0f * h + 2, z, 1, 0.5f, 0.5f, argb);
    }
};

inline MemImgDrawContext Context(int mode, int param = 255, uint32_t bright = 0xFFFFFF) {
    MemImgDrawContext c;
    c.BlendMode = mode;
    c.BlendParam = param;
    c.DrawBright = bright;
    return c;
}

inline int Format(bool depth16) { return depth16 ? int(MEMIMG_FORMAT_RGB565) : int(MEMIMG_FORMAT_XRGB32); }

// A 1 x 1 texture: a direct texel (with its alpha byte when alpha >= 0) or a
// palette texel whose index 0 selects the given entry.
inline std::unique_ptr<TestImage> OneTexel(bool depth16, uint32_t colour, int alpha = -1,
                                           bool palette = false) {
    auto t = std::make_unique<TestImage>(1, 1, Format(depth16), palette, alpha >= 0);
    if (palette) {
        t->At(0, 0)[0] = 0;
        std::memcpy(t->base.Palette, &colour, depth16 ? 2 : 4);
        t->base.TransColor = 7;  // not the texel's index
    } else {
        t->Set(0, 0, colour);
        if (alpha >= 0) t->At(0, 0)[depth16 ? 2 : 3] = uint8_t(alpha);
        t->base.TransColor = depth16 ? 0xFFFF0000u : 0x12345678u;  // matches no texel
    }
    return t;
}
