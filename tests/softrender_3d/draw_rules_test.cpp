// The frame of a 3D triangle draw: the depth test and write, texture
// positions, the white texture of untextured triangles, and the draws that
// are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "softrender/draw/memimg_transfer.h"
#include "softrender_3d/tri3d_fixture.h"
#include "system/services/memory.h"

namespace {

// A 32-bit destination and depth image of w x h.
struct Target {
    TestImage dst, z;
    Target(int w, int h, uint32_t colour = 0xAA000000, uint32_t depth = 0x8000)
        : dst(w, h, MEMIMG_FORMAT_XRGB32), z(w, h, MEMIMG_FORMAT_Z16) {
        dst.Fill(colour);
        z.Fill(depth);
    }
    int Count(uint32_t colour) {
        int n = 0;
        for (int y = 0; y < dst.height(); ++y)
            for (int x = 0; x < dst.width(); ++x) n += dst.Get(x, y) == colour;
        return n;
    }
};

TEST(Triangle3DDepth, EqualPassesNearerOrEqualIsDrawn) {
    auto tex = OneTexel(false, 0x00FFFFFF);
    // z = 0.5 is depth value 0x8000.
    for (uint32_t stored : {0x7FFFu, 0x8000u, 0x8001u}) {
        Target t(4, 4, 0, stored);
        const Cover c(4, 4);
        DrawMemImgTriangle3D(Context(0), &t.dst.view, &t.z.view, &tex->view, c.v, TRIANGLE3D_ZWRITE);
        EXPECT_EQ(t.dst.Get(1, 1), stored >= 0x8000 ? 0x00FFFFFFu : 0u) << stored;
        EXPECT_EQ(t.z.Get(1, 1), stored >= 0x8000 ? 0x8000u : stored) << stored;
    }
}

TEST(Triangle3DDepth, WrittenBeforeTheTexelTests) {
    // Every texel transparent: no colour changes, yet every covered pixel
    // that passed stores its depth; without the write flag nothing is stored.
    auto tex = OneTexel(false, 0x00FFFFFF);
    tex->base.TransColor = 0x00FFFFFF;
    for (unsigned write : {0u, TRIANGLE3D_ZWRITE}) {
        Target t(4, 4, 0xAA000000, 0xFFFF);
        const Cover c(4, 4, 0xFFFFFFFF, 0.25f);
        DrawMemImgTriangle3D(Context(0), &t.dst.view, &t.z.view, &tex->view, c.v,
                             TRIANGLE3D_TRANSPARENT | write);
        EXPECT_EQ(t.Count(0xAA000000), 16);
        EXPECT_EQ(t.z.Get(2, 2), write ? 0x4000u : 0xFFFFu);
    }
}

TEST(Triangle3DDepth, DepthOfOneWrapsToZero) {
    // Partly outside 0..1 and not clipped: drawn, with the low 16 bits of the
    // depth (1.0 is 0x10000).
    auto tex = OneTexel(false, 0x00FFFFFF);
    Target t(4, 4, 0, 0xFFFF);
    const Cover c(4, 4, 0xFFFFFFFF, 1.0f);
    MemImgVertex v[3] = {c.v[0], c.v[1], c.v[2]};
    v[0].z = -0.5f;  // not wholly out of range; the planes make z 1.0 at the
    v[1].z = 1.0f;   // pixels below
    v[2].z = 1.0f;
    DrawMemImgTriangle3D(Context(0), &t.dst.view, &t.z.view, &tex->view, v, TRIANGLE3D_ZWRITE);
    int wrapped = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) wrapped += t.dst.Get(x, y) == 0x00FFFFFF;
    EXPECT_EQ(wrapped, 16);
}

TEST(Triangle3DDepth, DrawsThatChangeNothingWriteNoDepth) {
    auto direct = OneTexel(false, 0x00FFFFFF);
    auto palette = OneTexel(false, 0x00FFFFFF, -1, true);
    struct Case {
        const char* name;
        int mode, param;
        bool palette, vertex;
        bool depthWritten;
    } cases[] = {
        {"blend at p=0", 1, 0, false, false, false},
        {"add at p=0", 2, 0, true, false, false},
        {"subtract at p=0, direct", 3, 0, false, false, false},
        {"subtract at p=0, palette", 3, 0, true, false, true},
        {"blend at p=0, vertex colours", 1, 0, false, true, true},
        {"mode 5", 5, 255, false, false, false},
        {"mode 9", 9, 255, false, true, false},
        {"mode 12", 12, 255, false, false, false},
        {"mode -1", -1, 255, false, false, false},
        {"multiply at p=0", 4, 0, false, false, true},
    };
    for (const Case& c : cases) {
        Target t(4, 4, 0xAA123456, 0xFFFF);
        const Cover cover(4, 4);
        const unsigned flags = TRIANGLE3D_ZWRITE | (c.vertex ? TRIANGLE3D_VERTEX_COLOUR : 0);
        DrawMemImgTriangle3D(Context(c.mode, c.param), &t.dst.view, &t.z.view,
                             c.palette ? &palette->view : &direct->view, cover.v, flags);
        EXPECT_EQ(t.z.Get(1, 1), c.depthWritten ? 0x8000u : 0xFFFFu) << c.name;
        if (c.mode == 3 && c.palette) {
            EXPECT_EQ(t.dst.Get(1, 1), 0xAA123456u) << c.name;
        }
    }
}

// A texture whose texels name their own column and row.
std::unique_ptr<TestImage> CoordinateTexture(int w, int h) {
    auto t = std::make_unique<TestImage>(w, h, MEMIMG_FORMAT_XRGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t->Set(x, y, uint32_t(x) | uint32_t(y) << 12 | 0x01000000);
    return t;
}

// The perspective-correct (u, v) at (x, y) of a triangle: u/w, v/w and 1/w
// are linear on the screen, u and v are their quotients.
void ExactUV(const MemImgVertex t[3], double x, double y, double* u, double* v) {
    const double det = (double(t[1].x) - t[0].x) * (double(t[2].y) - t[0].y) -
                       (double(t[2].x) - t[0].x) * (double(t[1].y) - t[0].y);
    const double l1 =
        ((x - t[0].x) * (double(t[2].y) - t[0].y) - (double(t[2].x) - t[0].x) * (y - t[0].y)) / det;
    const double l2 =
        ((double(t[1].x) - t[0].x) * (y - t[0].y) - (x - t[0].x) * (double(t[1].y) - t[0].y)) / det;
    const double l[3] = {1 - l1 - l2, l1, l2};
    double uw = 0, vw = 0, w = 0;
    for (int i = 0; i < 3; ++i) {
        uw += l[i] * t[i].u * t[i].rhw;
        vw += l[i] * t[i].v * t[i].rhw;
        w += l[i] * t[i].rhw;
    }
    *u = uw / w, *v = vw / w;
}

TEST(Triangle3DTexture, PerspectiveCorrectPositions) {
    // A 256 x 256 quad, 1/w from 1.0 at the top to 0.5 at the bottom: each
    // pixel shows the texel of its exact perspective-correct (u, v), give or
    // take one at texel boundaries.
    auto tex = CoordinateTexture(64, 64);
    TestImage dst(300, 280, MEMIMG_FORMAT_XRGB32);
    MemImgVertex q[4] = {Vtx(20, 10, 0.5f, 1.0f, 0, 0), Vtx(276, 10, 0.5f, 1.0f, 1, 0),
                         Vtx(20, 266, 0.5f, 0.5f, 0, 1), Vtx(276, 266, 0.5f, 0.5f, 1, 1)};
    const MemImgVertex a[3] = {q[0], q[1], q[2]}, b[3] = {q[3], q[2], q[1]};
    DrawMemImgTriangle3D(Context(0), &dst.view, nullptr, &tex->view, a, 0);
    DrawMemImgTriangle3D(Context(0), &dst.view, nullptr, &tex->view, b, 0);
    int exact = 0, near = 0;
    for (int y = 10; y < 266; ++y) {
        for (int x = 20; x < 276; ++x) {
            const uint32_t px = dst.Get(x, y);
            ASSERT_EQ(px >> 24, 1u) << x << ", " << y;                  // drawn, by one of the two
            const double side = (x + 0.5 - 20) + (y + 0.5 - 10) - 256;  // the diagonal
            if (side == 0) continue;
            double u, v;
            ExactUV(side < 0 ? a : b, x + 0.5, y + 0.5, &u, &v);
            const int wantU = int(std::floor(u * 64)), wantV = int(std::floor(v * 64));
            const int gotU = int(px & 0xFFF), gotV = int(px >> 12 & 0xFFF);
            EXPECT_LE(std::abs(gotU - wantU), 1) << x << ", " << y;
            EXPECT_LE(std::abs(gotV - wantV), 1) << x << ", " << y;
            (gotU == wantU && gotV == wantV ? exact : near)++;
        }
    }
    EXPECT_GT(exact, 99 * near);
}

TEST(Triangle3DTexture, APositionOfOneIsOffTheTexture) {
    auto tex = CoordinateTexture(4, 4);
    for (float edge : {1.0f, 0.999f}) {
        TestImage dst(8, 8, MEMIMG_FORMAT_XRGB32);
        MemImgVertex v[3] = {Vtx(0, 0, 0.5f, 1, edge, 0.5f), Vtx(8, 0, 0.5f, 1, edge, 0.5f),
                             Vtx(0, 8, 0.5f, 1, edge, 0.5f)};
        DrawMemImgTriangle3D(Context(0), &dst.view, nullptr, &tex->view, v, 0);
        EXPECT_EQ(dst.Get(1, 1), edge == 1.0f ? 0u : 0x01002003u) << edge;
    }
}

TEST(Triangle3DTexture, ReciprocalWOfZeroAndOfBothSigns) {
    auto tex = CoordinateTexture(4, 4);
    // 1/w of 0 throughout: every row starts at 0 and is left out, depth too.
    {
        Target t(8, 8, 0, 0xFFFF);
        MemImgVertex v[3] = {Vtx(0, 0, 0.5f, 0), Vtx(8, 0, 0.5f, 0), Vtx(0, 8, 0.5f, 0)};
        DrawMemImgTriangle3D(Context(0), &t.dst.view, &t.z.view, &tex->view, v, TRIANGLE3D_ZWRITE);
        EXPECT_EQ(t.Count(0), 64);
        EXPECT_EQ(t.z.Get(1, 1), 0xFFFFu);
    }
    // Negative throughout: the same picture as positive.
    {
        TestImage pos(8, 8, MEMIMG_FORMAT_XRGB32), neg(8, 8, MEMIMG_FORMAT_XRGB32);
        MemImgVertex v[3] = {Vtx(0, 0, 0.5f, 1.0f, 0, 0), Vtx(8, 0, 0.5f, 0.5f, 1, 0),
                             Vtx(0, 8, 0.5f, 0.25f, 0, 1)};
        DrawMemImgTriangle3D(Context(0), &pos.view, nullptr, &tex->view, v, 0);
        for (MemImgVertex& p : v) p.rhw = -p.rhw;
        DrawMemImgTriangle3D(Context(0), &neg.view, nullptr, &tex->view, v, 0);
        EXPECT_EQ(pos.pixels, neg.pixels);
        EXPECT_NE(pos.Get(1, 1), 0u);
    }
    // Crossing zero inside the rows (at x = 32): before it v = (v/w) / (1/w)
    // lies on the texture; beyond it 1/w is negative while v/w is not, so v
    // is negative and no texel is shown. Nothing divides by zero.
    {
        TestImage dst(64, 8, MEMIMG_FORMAT_XRGB32);
        MemImgVertex v[3] = {Vtx(0, 0, 0.5f, 1.0f, 0, 0), Vtx(64, 0, 0.5f, -1.0f, 0, 0),
                             Vtx(0, 8, 0.5f, 1.0f, 0, 1)};
        DrawMemImgTriangle3D(Context(0), &dst.view, nullptr, &tex->view, v, 0);
        EXPECT_EQ(dst.Get(1, 1), 0x01000000u);
        EXPECT_EQ(dst.Get(40, 1), 0u);
    }
}

TEST(Triangle3DFallback, UntexturedTrianglesSampleWhite) {
    struct Case {
        bool depth16;
        uint32_t bright;
        unsigned flags;
        uint32_t argb;
        uint32_t want;
    } cases[] = {
        // Vertex colours over the white texture: 255 gives 254.
        {false, 0xFFFFFF, TRIANGLE3D_VERTEX_COLOUR, 0xFFFF8000, 0xAAFE7F00},
        {true, 0xFFFFFF, TRIANGLE3D_VERTEX_COLOUR, 0xFFFFFFFF, 0xF7DE},
        // The brightness scales the texture, and the writers scale it again:
        // blue 255 -> (255 x 128) >> 8 = 127 -> 127 x 128 / 255 = 63; green
        // 255 -> 254 -> 254 x 255 / 255 = 254.
        {false, 0x00FF80, 0, 0xFFFFFFFF, 0xAA00FE3F},
        {false, 0xFFFFFF, 0, 0x00000000, 0xFFFFFFFF},
        // 16 bits: fields (31 x 128) >> 8 = 15, then 15 x 128 / 255 = 7.
        {true, 0x808080, 0, 0xFFFFFFFF, 7 << 11 | 15 << 5 | 7},
    };
    for (const Case& c : cases) {
        TestImage dst(4, 4, Format(c.depth16));
        dst.Fill(c.depth16 ? 0x1234 : 0xAA000000);
        const Cover cover(4, 4, c.argb);
        const std::uint16_t allocationsBefore = TrackedMemory.IdCounter;
        DrawMemImgTriangle3D(Context(0, 255, c.bright), &dst.view, nullptr, nullptr, cover.v, c.flags);
        EXPECT_EQ(dst.Get(2, 1), c.want) << std::hex << c.want;
        // The white texture is kept, not made for each triangle.
        EXPECT_EQ(TrackedMemory.IdCounter, allocationsBefore);
    }
}

TEST(Triangle3DRefusals, NothingIsDrawnOrWritten) {
    auto tex = OneTexel(false, 0x00FFFFFF);
    auto tex16 = OneTexel(true, 0xFFFF);
    TestImage bigTex(3, 3, MEMIMG_FORMAT_XRGB32);
    TestImage graph(2, 3, MEMIMG_FORMAT_MASK8), graph8(3, 3, MEMIMG_FORMAT_MASK8);
    TestImage zSmall(4, 3, MEMIMG_FORMAT_Z16), zWrong(4, 4, MEMIMG_FORMAT_XRGB32);
    TestImage alphaDst(4, 4, MEMIMG_FORMAT_XRGB32, false, true), paletteDst(4, 4, MEMIMG_FORMAT_XRGB32, true);
    TestImage maskDst(4, 4, MEMIMG_FORMAT_MASK8);
    MEMIMG released = tex->view;
    released.Magic = 0;
    struct Case {
        const char* name;
        TestImage* dst;  // null: the usual 32-bit destination
        MEMIMG* z;
        const MEMIMG* texture;
        const MEMIMG* blendGraph;
    } cases[] = {
        {"depth image of another size", nullptr, &zSmall.view, &tex->view, nullptr},
        {"depth image of another format", nullptr, &zWrong.view, &tex->view, nullptr},
        {"texture of another format", nullptr, nullptr, &tex16->view, nullptr},
        {"blend graph narrower than the texture", nullptr, nullptr, &bigTex.view, &graph.view},
        {"blend graph that is no mask", nullptr, nullptr, &tex->view, &bigTex.view},
        {"released texture", nullptr, nullptr, &released, nullptr},
        {"destination with alpha", std::addressof(alphaDst), nullptr, &tex->view, nullptr},
        {"destination with a palette", std::addressof(paletteDst), nullptr, &tex->view, nullptr},
        {"mask destination", std::addressof(maskDst), nullptr, &tex->view, nullptr},
    };
    for (const Case& c : cases) {
        Target t(4, 4, 0xAA000000);
        TestImage* dst = c.dst ? c.dst : std::addressof(t.dst);
        const std::vector<uint8_t> before = dst->pixels;
        MemImgDrawContext ctx = Context(0);
        ctx.BlendGraph = c.blendGraph;
        const Cover cover(4, 4);
        DrawMemImgTriangle3D(ctx, &dst->view, c.z, c.texture, cover.v, TRIANGLE3D_ZWRITE);
        EXPECT_EQ(dst->pixels, before) << c.name;
    }
    // The same draws with what they lack put right do draw.
    bigTex.Fill(0x00FFFFFF);
    Target t(4, 4, 0xAA000000);
    MemImgDrawContext ctx = Context(0);
    ctx.BlendGraph = &graph8.view;
    const Cover cover(4, 4);
    DrawMemImgTriangle3D(ctx, &t.dst.view, &t.z.view, &bigTex.view, cover.v, 0);
    EXPECT_NE(t.Count(0xAA000000), 16);
    // No destination or no vertices: nothing happens.
    DrawMemImgTriangle3D(ctx, nullptr, nullptr, &tex->view, cover.v, 0);
    DrawMemImgTriangle3D(ctx, &t.dst.view, nullptr, &tex->view, nullptr, 0);
}

TEST(Triangle3DRefusals, TheDrawAreaIsKeptInsideTheDestination) {
    auto tex = OneTexel(false, 0x00FFFFFF);
    Target t(5, 4, 0);
    MemImgDrawContext ctx = Context(0);
    ctx.DrawArea = {-100, -100, 1000, 1000};
    const MemImgVertex v[3] = {Vtx(-50, -50), Vtx(200, -50), Vtx(-50, 200)};
    DrawMemImgTriangle3D(ctx, &t.dst.view, &t.z.view, &tex->view, v, TRIANGLE3D_ZWRITE);
    EXPECT_EQ(t.Count(0x00FFFFFF), 20);
    ctx.DrawArea = {1, 1, 3, 2};
    Target u(5, 4, 0);
    DrawMemImgTriangle3D(ctx, &u.dst.view, &u.z.view, &tex->view, v, TRIANGLE3D_ZWRITE);
    EXPECT_EQ(u.Count(0x00FFFFFF), 2);
    EXPECT_EQ(u.dst.Get(1, 1), 0x00FFFFFFu);
    EXPECT_EQ(u.dst.Get(2, 1), 0x00FFFFFFu);
}

TEST(Triangle3DRefusals, HostileVerticesNeverReachOutsideTheImages) {
    // Any vertex values, any flags: exact-size images, so the sanitizers see
    // any stray access.
    std::mt19937 rng(99);
    const float specials[] = {0.0f,
                              -0.0f,
                              1.0f,
                              -1.0f,
                              0.5f,
                              1e-30f,
                              1e30f,
                              -1e30f,
                              16777216.0f,
                              8192.0f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
    std::uniform_real_distribution<float> any(-40.0f, 40.0f);
    auto pick = [&] { return rng() % 4 == 0 ? specials[rng() % std::size(specials)] : any(rng); };
    TestImage tex(3, 2, MEMIMG_FORMAT_XRGB32, false, true), graph(3, 2, MEMIMG_FORMAT_MASK8);
    tex.fillRandom(rng);
    for (int round = 0; round < 4000; ++round) {
        Target t(9, 7, 0x11223344, uint32_t(rng() & 0xFFFF));
        MemImgVertex v[3];
        for (MemImgVertex& p : v) {
            p = Vtx(pick(), pick(), pick(), pick(), pick(), pick(), rng());
        }
        static const int kModes[] = {0, 1, 2, 3, 4, 10, 11};
        MemImgDrawContext ctx = Context(kModes[rng() % 7], int(rng() % 256), rng());
        if (rng() % 2) ctx.BlendGraph = &graph.view;
        const unsigned flags = rng() & 31;
        DrawMemImgTriangle3D(ctx, &t.dst.view, rng() % 2 ? &t.z.view : nullptr,
                             rng() % 4 ? &tex.view : nullptr, v, flags);
    }
}

}  // namespace
