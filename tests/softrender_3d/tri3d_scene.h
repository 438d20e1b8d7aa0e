// Random scenes for the 3D triangle tests, and the reference drawing of a
// triangle: the frame of the draw (draw area, rows and spans, depth test,
// perspective texel) walked pixel by pixel with the scalar writers of
// tri3d_reference.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "softrender/draw/draw_context.h"
#include "softrender/test_images.h"
#include "softrender/triangle3d/triangle3d.h"
#include "softrender/triangle3d/triangle3d_setup.h"
#include "softrender_3d/tri3d_reference.h"

struct Tri3DCombo {
    bool depth16 = false, vertex = false, palette = false, alpha = false, graph = false, white = true,
         trans = false;
    int mode = 0;
    int zMode = 0;  // 0 no depth image, 1 test, 2 test and write

    std::string Name() const {
        char text[160];
        std::snprintf(text, sizeof text, "%s %s %s%s mode %d graph %d white %d trans %d z %d",
                      depth16 ? "16-bit" : "32-bit", vertex ? "vertex" : "bright",
                      palette ? "palette" : "direct", alpha ? "+alpha" : "", mode, graph, white, trans,
                      zMode);
        return text;
    }
};

// Everything one draw reads and writes.
struct Tri3DScene {
    Tri3DCombo combo;
    std::unique_ptr<TestImage> dst, z, tex, graph;
    MemImgDrawContext ctx;
    BlendGraphBorderTable border{};  // the context points at it
    MemImgVertex v[3] = {};
    unsigned flags = 0;

    Tri3DScene(const Tri3DScene&) = delete;  // the context points into the scene
    Tri3DScene& operator=(const Tri3DScene&) = delete;
    // Builds one random scene for the combination c: a texture, a destination of the same format,
    // an optional depth image, an optional blend graph, the blend parameter and brightness, an
    // optional smaller draw area, and three vertices. Every random choice comes from rng, so a
    // fixed seed gives the same scenes.
    Tri3DScene(const Tri3DCombo& c, std::mt19937& rng, int dstW = 23, int dstH = 19) : combo(c) {
        const int format = c.depth16 ? int(MEMIMG_FORMAT_RGB565) : int(MEMIMG_FORMAT_XRGB32);
        // Mostly small textures; some large ones, where texel boundaries are fine.
        const int side = rng() % 4 == 0 ? 80 : 9;
        // Each side is 1 to side texels, so 1..9 usually and 1..80 one time in four.
        const int tw = 1 + int(rng() % side), th = 1 + int(rng() % side);
        tex = std::make_unique<TestImage>(tw, th, format, c.palette, c.alpha);
        tex->fillRandom(rng);
        // The alpha byte follows the colour word: byte 2 at 16 bits, byte 3 at 32 bits. Half the
        // picks are 0 or 255, so the skipped and the fully opaque texels both show.
        if (c.alpha) {
            for (int y = 0; y < th; ++y) {
                for (int x = 0; x < tw; ++x) {
                    const uint8_t pick[4] = {0, 255, uint8_t(rng()), uint8_t(rng())};
                    tex->At(x, y)[c.depth16 ? 2 : 3] = pick[rng() % 4];
                }
            }
        }
        // A transparent colour that several texels carry.
        uint32_t key = c.palette ? tex->At(int(rng() % tw), int(rng() % th))[0] : tex->Get(0, 0);
        // At 16 bits only the low word is a pixel, so the key must fit it to ever match a texel.
        if (c.depth16 && !c.palette) key &= 0xFFFF;
        tex->base.TransColor = key;
        // Writes the key into 1 + tw*th/4 random texels; some may land on the same texel. For a 9
        // x 9 texture that is 1 + 20 = 21 writes.
        for (int i = 0; i < 1 + tw * th / 4; ++i) {
            uint8_t* p = tex->At(int(rng() % tw), int(rng() % th));
            if (c.palette)
                p[0] = uint8_t(key);
            else
                std::memcpy(p, &key, c.depth16 ? 2 : 4);
        }
        dst = std::make_unique<TestImage>(dstW, dstH, format);
        dst->fillRandom(rng);
        // Depth modes 1 and 2 both get a 16-bit depth image of random values the size of the
        // destination.
        if (c.zMode != 0) {
            z = std::make_unique<TestImage>(dstW, dstH, MEMIMG_FORMAT_Z16);
            z->fillRandom(rng);
        }
        // One parameter in three is an edge value from this list; the rest are uniform over
        // 0..255.
        static const int kParams[] = {0, 1, 127, 128, 254, 255};
        const int p = rng() % 3 == 0 ? kParams[rng() % 6] : int(rng() % 256);
        uint32_t bright = 0xFFFFFF | (rng() & 0xFF000000);  // the top byte is not looked at
        // A non-white brightness has low 24 bits other than 0xFFFFFF. One time in four it is then
        // replaced by green 255 with random red and blue.
        if (!c.white) {
            do bright = rng();
            while ((bright & 0xFFFFFF) == 0xFFFFFF);
            if (rng() % 4 == 0) bright = 0xFF00 | (rng() & 0xFF00FF);  // a channel of 255
        }
        ctx.BlendMode = c.mode;
        ctx.BlendParam = p;
        ctx.DrawBright = bright;
        ctx.DrawArea = {0, 0, dstW, dstH};
        // One area in three starts at 0..5 and is 4..23 wide and high. It may reach past the
        // destination, for example 5 + 23 = 28 > 23; Reference clamps it.
        if (rng() % 3 == 0) {
            const LONG l = LONG(rng() % 6), t = LONG(rng() % 6);
            ctx.DrawArea = {l, t, l + 4 + LONG(rng() % 20), t + 4 + LONG(rng() % 20)};
        }
        // The graph is the texture's size or one larger on each side, so TexelAt can index it with
        // any texel coordinate.
        if (c.graph) {
            graph =
                std::make_unique<TestImage>(tw + int(rng() % 2), th + int(rng() % 2), MEMIMG_FORMAT_MASK8);
            graph->fillRandom(rng);
            ctx.BlendGraph = &graph->view;
            // The border table maps each graph byte to the opacity TexelAt reports; it is built
            // from two random bytes.
            border = BuildBlendGraphBorderTable(int(rng() % 256), int(rng() % 256));
            ctx.BlendGraphBorder = &border;
        }
        // Positions reach 4 pixels past every edge, so clipping is exercised. Texture coordinates
        // 0.25 past 0 and 1 give texel positions outside the texture, and rhw varies for
        // perspective.
        std::uniform_real_distribution<float> px(-4.0f, float(dstW) + 4.0f), py(-4.0f, float(dstH) + 4.0f);
        std::uniform_real_distribution<float> unit(-0.25f, 1.25f), depth(0.0f, 1.0f), rhw(0.25f, 2.0f);
        for (MemImgVertex& p : v) {
            p.x = px(rng);
            p.y = py(rng);
            p.z = depth(rng);
            p.rhw = rhw(rng);
            p.u = unit(rng);
            p.v = unit(rng);
            // Each channel is 0 or 255 half the time, so the colour limits show.
            const uint8_t picks[4] = {0, 255, uint8_t(rng()), uint8_t(rng())};
            p.b = picks[rng() % 4];
            p.g = picks[rng() % 4];
            p.r = picks[rng() % 4];
            p.a = picks[rng() % 4];
        }
        flags = (c.trans ? TRIANGLE3D_TRANSPARENT : 0) | (c.vertex ? TRIANGLE3D_VERTEX_COLOUR : 0) |
                (c.zMode == 2 ? TRIANGLE3D_ZWRITE : 0);
    }

    // Without a depth image a null depth view is passed.
    void Draw() { DrawMemImgTriangle3D(ctx, &dst->view, z ? &z->view : nullptr, &tex->view, v, flags); }

    // Copies the combination and the context's parameter and brightness into the reference
    // settings.
    tri3d_ref::Settings Settings() const {
        tri3d_ref::Settings s;
        s.depth16 = combo.depth16;
        s.vertex = combo.vertex;
        s.mode = combo.mode;
        s.p = ctx.BlendParam;
        s.bright = ctx.DrawBright;
        s.palette = combo.palette;
        s.alpha = combo.alpha;
        s.graph = combo.graph;
        s.trans = combo.trans;
        return s;
    }

    // The texel at (tu, tv) with its blend-graph opacity.
    tri3d_ref::Texel TexelAt(int64_t tu, int64_t tv) {
        // Bytes are assembled little-endian by le. With a palette, the key is the index and raw is
        // the 2- or 4-byte palette entry. Otherwise key and raw are the same pixel word, with
        // alpha read from the byte after it.
        tri3d_ref::Texel t;
        const uint8_t* p = tex->At(int(tu), int(tv));
        auto le = [](const uint8_t* b, int n) {
            uint32_t x = 0;
            for (int i = 0; i < n; ++i) x |= uint32_t(b[i]) << (8 * i);
            return x;
        };
        if (combo.palette) {
            t.key = p[0];
            t.raw = le(tex->base.Palette + (combo.depth16 ? 2 : 4) * t.key, combo.depth16 ? 2 : 4);
        } else if (combo.depth16) {
            t.raw = t.key = le(p, 2);
            if (combo.alpha) t.a = p[2];
        } else {
            t.raw = t.key = le(p, 4);
            if (combo.alpha) t.a = p[3];
        }
        if (combo.graph) t.g = ctx.BlendGraphBorder->Opacity[graph->At(int(tu), int(tv))[0]];
        return t;
    }

    // Draws the same triangle the reference way into dst and z; returns the
    // number of pixels whose colour it computed.
    int Reference(TestImage& outDst, TestImage* outZ) {
        // Follows the drawer's frame: clamp the area, set up the planes, and walk spans. For each
        // pixel it does the depth test, the texel lookup, and the shade, then the scalar Pixel.
        const tri3d_ref::Settings s = Settings();
        // A negative run mode means the draw paints nothing, so 0 pixels are reported.
        const int mode = tri3d_ref::RunMode(s);
        if (mode < 0) return 0;
        const int w = dst->width(), h = dst->height();
        Triangle3DArea area;
        // Each edge is clamped into the destination, with right and bottom kept at or after left
        // and top. For example {5, 3, 28, 20} on 23 x 19 becomes {5, 3, 23, 19}; an empty result
        // draws nothing.
        area.left = std::clamp<int>(ctx.DrawArea.left, 0, w);
        area.top = std::clamp<int>(ctx.DrawArea.top, 0, h);
        area.right = std::clamp<int>(ctx.DrawArea.right, area.left, w);
        area.bottom = std::clamp<int>(ctx.DrawArea.bottom, area.top, h);
        if (area.left == area.right || area.top == area.bottom) return 0;
        Triangle3DSetup setup;
        if (!SetupTriangle3D(v, area, combo.vertex, &setup)) return 0;
        const Triangle3DPlanes& pl = setup.planes;
        int painted = 0;
        ForEachTriangle3DSpan(setup.spans, area, [&](int y, int x0, int count) {
            // The whole span is skipped when the W plane is zero at its first pixel.
            if (pl.At(kTri3DW, x0, y) == 0) return;
            for (int x = x0; x < x0 + count; ++x) {
                if (outZ != nullptr) {
                    // The depth is bits 8..23 of the Z plane. A pixel passes when that value is
                    // not above the stored one. In mode 2 the depth is written here, before the
                    // texel lookup, so a pixel later skipped still updates the depth.
                    const uint32_t value = (pl.At(kTri3DZ, x, y) >> 8) & 0xFFFF;
                    if (outZ->Get(x, y) < value) continue;
                    if (combo.zMode == 2) outZ->Set(x, y, value);
                }
                int64_t tu, tv;
                // A pixel whose texel falls outside the texture is left unchanged.
                if (!tri3d_ref::TexelAt(pl.At(kTri3DU, x, y), pl.At(kTri3DV, x, y), pl.At(kTri3DW, x, y),
                                        tex->width(), tex->height(), &tu, &tv)) {
                    continue;
                }
                tri3d_ref::Shade sh;
                // Blue, green and red are consecutive planes starting at kTri3DBlue.
                for (int c = 0; c < 3; ++c) sh.c[c] = tri3d_ref::Colour(pl.At(kTri3DBlue + c, x, y));
                sh.alpha = tri3d_ref::Colour(pl.At(kTri3DAlpha, x, y));
                // An empty result means the texel is skipped. Only pixels actually set are
                // counted, which feeds the test's check that each combination draws something.
                const auto out =
                    tri3d_ref::Pixel(s, mode, TexelAt(tu, tv), sh, outDst.Get(x, y), tex->base.TransColor);
                if (out) {
                    outDst.Set(x, y, *out);
                    ++painted;
                }
            }
        });
        return painted;
    }
};
