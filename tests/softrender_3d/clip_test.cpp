// Clipping of 3D triangles at z = 0 and z = 1: what is cut, what the new
// vertices carry, how the pieces are drawn, and that it always ends.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "softrender/triangle3d/triangle3d_clip.h"
#include "softrender_3d/tri3d_fixture.h"

namespace {

TEST(Triangle3DClip, CountsVerticesOutside) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float z[3];
        int outside;
    } cases[] = {{{0.0f, 1.0f, 0.5f}, 0},
                 {{-0.001f, 1.0f, 0.5f}, 1},
                 {{-1, 2, 3}, 3},
                 {{nan, 2, 0.5f}, 1},
                 {{1.0001f, 1.5f, 0}, 2}};
    for (const Case& c : cases) {
        const MemImgVertex v[3] = {Vtx(0, 0, c.z[0]), Vtx(8, 0, c.z[1]), Vtx(0, 8, c.z[2])};
        EXPECT_EQ(CountVerticesOutsideDepthRange(v), c.outside) << c.z[0] << " " << c.z[1] << " " << c.z[2];
    }
}

TEST(Triangle3DClip, AVertexBeyondFarMakesAQuadrilateral) {
    // w = 1 everywhere, so the cuts land exactly on z = 1, at the fraction
    // t of the way from the inside vertex, and carry u, v and the colours
    // by the same fraction (colours in 256ths: t255 = t x 255 truncated).
    const MemImgVertex v[3] = {Vtx(0, 0, 0.0f, 1, 0, 0, 0xFF000000), Vtx(16, 0, 3.0f, 1, 1, 0, 0xFFFFFFFF),
                               Vtx(0, 16, 0.5f, 1, 0, 1, 0x80204060)};
    MemImgVertex out[kTri3DMaxClippedVertices];
    ASSERT_EQ(ClipTriangle3DToDepthRange(v, out), 4);
    // The edge v0 -> v1 is cut at t = 1/3, the edge v1 -> v2 at t = 0.2 from v2.
    EXPECT_FLOAT_EQ(out[0].x, 0.0f);
    EXPECT_FLOAT_EQ(out[1].x, 16.0f / 3);
    EXPECT_FLOAT_EQ(out[1].z, 1.0f);
    EXPECT_FLOAT_EQ(out[1].u, 1.0f / 3);
    EXPECT_EQ(out[1].r, (0 * 256 + 255 * 85) >> 8);  // 1/3 x 255 = 85
    EXPECT_EQ(out[1].a, 255);
    EXPECT_FLOAT_EQ(out[2].x, 16 * 0.2f);
    EXPECT_FLOAT_EQ(out[2].y, 16 * 0.8f);
    EXPECT_FLOAT_EQ(out[2].z, 1.0f);
    EXPECT_FLOAT_EQ(out[2].v, 0.8f);
    EXPECT_EQ(out[2].g, (0x40 * 256 + (0xFF - 0x40) * 51) >> 8);  // 0.2 x 255 = 51
    EXPECT_FLOAT_EQ(out[3].y, 16.0f);
}

TEST(Triangle3DClip, NearCutsLieOnZeroExactly) {
    const MemImgVertex v[3] = {Vtx(0, 0, -0.5f, 0.5f), Vtx(16, 0, 0.5f, 1.0f), Vtx(0, 16, 0.25f, 0.8f)};
    MemImgVertex out[kTri3DMaxClippedVertices];
    const int n = ClipTriangle3DToDepthRange(v, out);
    ASSERT_EQ(n, 4);
    int onPlane = 0;
    for (int i = 0; i < n; ++i) onPlane += out[i].z == 0.0f;
    EXPECT_EQ(onPlane, 2);
    // Drawn: the pixels along the cut get depth value 0.
    TestImage dst(16, 16, MEMIMG_FORMAT_XRGB32), z(16, 16, MEMIMG_FORMAT_Z16);
    z.Fill(0xFFFF);
    DrawMemImgTriangle3D(Context(0), &dst.view, &z.view, nullptr, v,
                         TRIANGLE3D_ZCLIP | TRIANGLE3D_PIECE_ZWRITE | TRIANGLE3D_ZWRITE);
    uint32_t least = 0xFFFF;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) least = std::min(least, z.Get(x, y));
    EXPECT_LT(least, 0x200u);
}

TEST(Triangle3DClip, InsideOrWhollyOutside) {
    // On the planes counts as inside: the triangle is drawn as it is, with
    // the brightness. One vertex in front and two beyond: nothing, although
    // the triangle passes through the range.
    TestImage a(8, 8, MEMIMG_FORMAT_XRGB32), b(8, 8, MEMIMG_FORMAT_XRGB32);
    const MemImgVertex inside[3] = {Vtx(0, 0, 0.0f, 1, 0.5f, 0.5f, 0xFF0000FF), Vtx(8, 0, 1.0f),
                                    Vtx(0, 8, 0.5f)};
    DrawMemImgTriangle3D(Context(0), &a.view, nullptr, nullptr, inside, 0);
    DrawMemImgTriangle3D(Context(0), &b.view, nullptr, nullptr, inside, TRIANGLE3D_ZCLIP);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_EQ(b.Get(1, 1), 0xFFFFFFFFu);
    TestImage c(8, 8, MEMIMG_FORMAT_XRGB32);
    const MemImgVertex across[3] = {Vtx(0, 0, -1.0f), Vtx(8, 0, 2.0f), Vtx(0, 8, 2.0f)};
    DrawMemImgTriangle3D(Context(0), &c.view, nullptr, nullptr, across, TRIANGLE3D_ZCLIP);
    DrawMemImgTriangle3D(Context(0), &c.view, nullptr, nullptr, across,
                         TRIANGLE3D_ZCLIP | TRIANGLE3D_VERTEX_COLOUR);
    EXPECT_EQ(c.Get(1, 1), 0u);
}

TEST(Triangle3DClip, PiecesTakeVertexColoursAndThePieceDepthWrite) {
    // Red vertices over the white texture with white brightness: unclipped,
    // the brightness gives white; cut, the pieces show the vertex colour.
    const MemImgVertex cut[3] = {Vtx(0, 0, 0.5f, 1, 0.5f, 0.5f, 0xFFFF0000),
                                 Vtx(32, 0, 3.0f, 1, 0.5f, 0.5f, 0xFFFF0000),
                                 Vtx(0, 32, 0.5f, 1, 0.5f, 0.5f, 0xFFFF0000)};
    MemImgVertex whole[3] = {cut[0], cut[1], cut[2]};
    whole[1].z = 0.5f;
    struct Case {
        const MemImgVertex* v;
        unsigned flags;
        uint32_t colour;
        bool depthWritten;
    } cases[] = {
        {whole, TRIANGLE3D_ZCLIP | TRIANGLE3D_ZWRITE, 0xFFFFFFFF, true},
        {cut, TRIANGLE3D_ZCLIP | TRIANGLE3D_ZWRITE, 0x00FE0000, false},
        {cut, TRIANGLE3D_ZCLIP | TRIANGLE3D_PIECE_ZWRITE, 0x00FE0000, true},
    };
    for (const Case& c : cases) {
        TestImage dst(32, 32, MEMIMG_FORMAT_XRGB32), z(32, 32, MEMIMG_FORMAT_Z16);
        z.Fill(0xFFFF);
        DrawMemImgTriangle3D(Context(0), &dst.view, &z.view, nullptr, c.v, c.flags);
        EXPECT_EQ(dst.Get(2, 2), c.colour) << c.flags;
        EXPECT_EQ(z.Get(2, 2) != 0xFFFF, c.depthWritten) << c.flags;
    }
}

TEST(Triangle3DClip, FarCutsLandOnThePlaneWhateverTheW) {
    // The ends of the cut edges differ in w up to a million times; each cut
    // lands on z = 1, and what is drawn is where the triangle's depth, linear
    // on the screen (0.5 + 2.5 x / 64), is at most 1: left of x = 12.8.
    for (float farRhw : {1.0f, 0.05f, 0.001f, 1e-6f}) {
        const MemImgVertex v[3] = {Vtx(0, 0, 0.5f, 1.0f), Vtx(64, 0, 3.0f, farRhw), Vtx(0, 64, 0.5f, 1.0f)};
        MemImgVertex out[kTri3DMaxClippedVertices];
        const int n = ClipTriangle3DToDepthRange(v, out);
        ASSERT_EQ(n, 4);
        for (int i = 0; i < n; ++i) {
            EXPECT_LE(out[i].z, 1.0f + 1e-6f) << farRhw;
            if (out[i].z > 0.9f) {
                EXPECT_NEAR(out[i].x, 12.8f, 1e-3f) << farRhw;
            }
        }
        TestImage dst(64, 64, MEMIMG_FORMAT_XRGB32);
        DrawMemImgTriangle3D(Context(0), &dst.view, nullptr, nullptr, v, TRIANGLE3D_ZCLIP);
        for (int y = 0; y < 40; ++y) {
            EXPECT_NE(dst.Get(12, y), 0u) << farRhw << " row " << y;  // centre 12.5
            EXPECT_EQ(dst.Get(13, y), 0u) << farRhw << " row " << y;  // centre 13.5
        }
    }
}

TEST(Triangle3DClip, NegativeWLeavingTooFewVerticesDrawsNothing) {
    // With a negative w the homogeneous tests disagree with the count of
    // vertices outside, and a cut can leave fewer than three vertices.
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> z(-2.0f, 3.0f), rhw(-2.0f, 2.0f);
    int empty = 0, sizes[kTri3DMaxClippedVertices + 1] = {};
    for (int round = 0; round < 20000; ++round) {
        const MemImgVertex v[3] = {Vtx(0, 0, z(rng), rhw(rng)), Vtx(16, 0, z(rng), rhw(rng)),
                                   Vtx(0, 16, z(rng), rhw(rng))};
        const int outside = CountVerticesOutsideDepthRange(v);
        if (outside == 0 || outside == 3) continue;
        MemImgVertex out[kTri3DMaxClippedVertices];
        const int n = ClipTriangle3DToDepthRange(v, out);
        ASSERT_TRUE(n == 0 || (n >= 3 && n <= kTri3DMaxClippedVertices)) << n;
        ++sizes[n];
        if (n == 0 && empty++ < 5) {
            TestImage dst(16, 16, MEMIMG_FORMAT_XRGB32);
            DrawMemImgTriangle3D(Context(0), &dst.view, nullptr, nullptr, v, TRIANGLE3D_ZCLIP);
            EXPECT_EQ(dst.Get(1, 1), 0u);
        }
    }
    EXPECT_GT(empty, 0);
    EXPECT_GT(sizes[3] + sizes[4] + sizes[5], 0);
}

}  // namespace
