// The rasterizer's specialized span loops draw exactly what its general
// per-pixel path draws, for every state they take, on unscaled, stretched
// and turned quads; and a quad drawn as one rectangle covers the pixels its
// two triangles cover.
#include <cmath>
#include <random>

#include "direct3d/raster_fixture.h"
#include "platform/d3d_fast.h"

namespace raster_test {
namespace {

struct Combination {
    uint32_t colorOp, alphaOp, alphaArg1, alphaArg2;
    bool blend;
    uint32_t destBlend;
    bool alphaTest;
    uint32_t alphaFunc, alphaRef;
};

// Every combination the specialized loops take.
std::vector<Combination> Combinations() {
    std::vector<Combination> all;
    const uint32_t colours[] = {D3DTOP_SELECTARG1, D3DTOP_MODULATE};
    struct AlphaSource {
        uint32_t op, arg1, arg2;
    } alphas[] = {{D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE},
                  {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE},
                  {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE}};
    struct BlendKind {
        bool on;
        uint32_t dest;
    } blends[] = {{false, D3DBLEND_ZERO}, {true, D3DBLEND_INVSRCALPHA}, {true, D3DBLEND_ONE}};
    struct Test {
        bool on;
        uint32_t func, ref;
    } tests[] = {{false, D3DCMP_ALWAYS, 0}, {true, D3DCMP_GREATER, 16}, {true, D3DCMP_GREATEREQUAL, 128}};
    for (uint32_t c : colours)
        for (const AlphaSource& a : alphas)
            for (const BlendKind& b : blends)
                for (const Test& t : tests)
                    all.push_back(Combination{c, a.op, a.arg1, a.arg2, b.on, b.dest, t.on, t.func, t.ref});
    return all;
}

void Apply(const Combination& s, Frame& f, const RasterTexture* texture, bool linear) {
    f.Textured(texture);
    RasterStage& st = f.state.stages[0];
    st.colorOp = s.colorOp;
    st.colorArg2 = D3DTA_DIFFUSE;
    st.alphaOp = s.alphaOp;
    st.alphaArg1 = s.alphaArg1;
    st.alphaArg2 = s.alphaArg2;
    st.magFilter = st.minFilter = linear ? D3DTFG_LINEAR : D3DTFG_POINT;
    f.state.blend = s.blend;
    f.state.srcBlend = D3DBLEND_SRCALPHA;
    f.state.destBlend = s.destBlend;
    f.state.alphaTest = s.alphaTest;
    f.state.alphaFunc = s.alphaFunc;
    f.state.alphaRef = s.alphaRef;
}

struct Shape {
    const char* name;
    float x[4], y[4];  // top-left, top-right, bottom-left, bottom-right
};

void DrawQuad(Frame& f, const Shape& q, uint32_t diffuse) {
    RasterPipeline pipe(f.state, f.image, nullptr);
    RasterVertex v[4];
    const float us[4] = {0, 1, 0, 1}, vs[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) v[i] = Frame::Vertex(q.x[i], q.y[i], diffuse, us[i], vs[i]);
    const RasterVertex* quad[6] = {&v[0], &v[1], &v[2], &v[3], &v[2], &v[1]};
    if (!pipe.Rectangle(quad)) {
        pipe.Triangle(v[0], v[1], v[2], v[0]);
        pipe.Triangle(v[3], v[2], v[1], v[3]);
    }
}

TEST(RasterFastPaths, DrawWhatTheGeneralPathDraws) {
    std::mt19937 rng(11);
    std::vector<uint32_t> texels(16 * 16);
    for (uint32_t& t : texels) {
        const uint32_t pick = rng() % 4;
        const uint32_t a = pick == 0 ? 0 : pick == 1 ? 255 : rng() & 0xFF;
        t = a << 24 | (rng() & 0xFFFFFF);
    }
    Texture argb(16, 16, Argb8888(), texels), xrgb(16, 16, Xrgb8888(), texels);
    // 16-bit textures, their alpha bits clear, set or mixed in the same
    // proportions.
    std::vector<uint32_t> narrow(16 * 16);
    for (uint32_t& t : narrow) {
        const uint32_t pick = rng() % 4;
        t = (pick == 0 ? 0 : pick == 1 ? 0xF000 : rng() & 0xF000) | (rng() & 0x0FFF);
    }
    Texture argb4444(16, 16, MakeRgbPixelFormat(16, 0x0F00, 0x00F0, 0x000F, 0xF000), narrow);
    std::vector<uint32_t> oneBit(16 * 16);
    for (uint32_t& t : oneBit) t = rng() & 0xFFFF;
    Texture argb1555(16, 16, MakeRgbPixelFormat(16, 0x7C00, 0x03E0, 0x001F, 0x8000), oneBit);
    Texture rgb565(16, 16, Rgb565(), oneBit);
    const double c = std::cos(0.5), s = std::sin(0.5);
    Shape turned{"turned", {}, {}};
    const double corners[4][2] = {{-12, -12}, {12, -12}, {-12, 12}, {12, 12}};
    for (int i = 0; i < 4; ++i) {
        turned.x[i] = float(30 + c * corners[i][0] * 1.3 - s * corners[i][1] * 1.3);
        turned.y[i] = float(24 + s * corners[i][0] * 1.3 + c * corners[i][1] * 1.3);
    }
    const Shape shapes[] = {
        {"unscaled", {3.5f, 19.5f, 3.5f, 19.5f}, {4.5f, 4.5f, 20.5f, 20.5f}},
        {"stretched", {-3.5f, 50.5f, -3.5f, 50.5f}, {2.5f, 2.5f, 41.5f, 41.5f}},
        {"mirrored", {40.2f, 9.7f, 40.2f, 9.7f}, {30.6f, 30.6f, 5.1f, 5.1f}},
        turned,
    };
    const uint32_t diffuses[] = {0xFFFFFFFF, 0x80C0A060, 0x00FFFFFF, 0x9B102030};
    int compared = 0, forms = 0;
    // With the AVX2 loops off, and on where the processor has them.
    for (bool wide : {false, true}) {
        if (!UseWideFastSpans(wide)) continue;
        ++forms;
        for (const Combination& setup : Combinations())
            for (const Texture* t : {&argb, &xrgb, &argb4444, &argb1555, &rgb565})
                for (bool linear : {false, true})
                    for (const Shape& q : shapes) {
                        const uint32_t diffuse = diffuses[rng() % 4];
                        std::vector<uint32_t> background(64 * 48);
                        for (uint32_t& p : background) p = rng();
                        Frame fast(64, 48), general(64, 48);
                        fast.pixels = general.pixels = background;
                        Apply(setup, fast, &t->view, linear);
                        Apply(setup, general, &t->view, linear);
                        general.state.generalOnly = true;
                        DrawQuad(fast, q, diffuse);
                        DrawQuad(general, q, diffuse);
                        for (size_t i = 0; i < background.size(); ++i)
                            ASSERT_EQ(fast.pixels[i], general.pixels[i])
                                << q.name << " colour op " << setup.colorOp << " alpha op " << setup.alphaOp
                                << " blend " << setup.blend << "/" << setup.destBlend << " test "
                                << setup.alphaTest << " linear " << linear << " texel bytes "
                                << t->view.format.bytes << " pixel " << i;
                        ++compared;
                    }
    }
    UseWideFastSpans(true);
    EXPECT_EQ(compared, forms * 54 * 5 * 2 * 4);
}

// The rectangle covers what its two triangles cover; unscaled, it draws the
// same values as well.
TEST(RasterFastPaths, ARectangleCoversWhatItsTrianglesCover) {
    std::mt19937 rng(5);
    std::vector<uint32_t> texels(8 * 8);
    for (uint32_t& t : texels) t = 0xFF000000 | (rng() & 0xFFFFFF);
    Texture tex(8, 8, Argb8888(), texels);
    for (int round = 0; round < 200; ++round) {
        auto coordinate = [&](int range) {
            return float(int(rng() % (range * 4)) - range) / 4.0f + 0.001f * (rng() % 3);
        };
        const float x0 = coordinate(20), x1 = x0 + (1 + rng() % 30) * ((rng() & 1) ? 0.75f : 1.0f);
        const float y0 = coordinate(20), y1 = y0 + (1 + rng() % 30) * ((rng() & 1) ? 0.5f : 1.0f);
        const bool unscaled = x1 - x0 == 8 && y1 - y0 == 8;
        Frame rect(40, 40), tris(40, 40);
        rect.Textured(&tex.view);
        tris.Textured(&tex.view);
        RasterVertex tl = Frame::Vertex(x0, y0, ~0u, 0, 0), tr = Frame::Vertex(x1, y0, ~0u, 1, 0);
        RasterVertex bl = Frame::Vertex(x0, y1, ~0u, 0, 1), br = Frame::Vertex(x1, y1, ~0u, 1, 1);
        {
            RasterPipeline pipe(rect.state, rect.image, nullptr);
            const RasterVertex* quad[6] = {&tl, &tr, &bl, &br, &bl, &tr};
            ASSERT_TRUE(pipe.Rectangle(quad));
        }
        {
            RasterPipeline pipe(tris.state, tris.image, nullptr);
            pipe.Triangle(tl, tr, bl, tl);
            pipe.Triangle(br, bl, tr, br);
        }
        for (size_t i = 0; i < rect.pixels.size(); ++i) {
            ASSERT_EQ(rect.pixels[i] != 0, tris.pixels[i] != 0) << x0 << "," << y0 << " " << x1 << "," << y1;
            if (unscaled) {
                ASSERT_EQ(rect.pixels[i], tris.pixels[i]);
            }
        }
    }
    // Six vertices that are not such a pair are not drawn as one.
    Frame f(8, 8);
    f.Textured(&tex.view);
    RasterPipeline pipe(f.state, f.image, nullptr);
    RasterVertex a = Frame::Vertex(0, 0, ~0u), b = Frame::Vertex(4, 0, ~0u), c = Frame::Vertex(0, 4, ~0u),
                 d = Frame::Vertex(4, 5, ~0u);
    const RasterVertex* slanted[6] = {&a, &b, &c, &d, &c, &b};
    EXPECT_FALSE(pipe.Rectangle(slanted));
    RasterVertex other = Frame::Vertex(0, 4, 0xFF102030);
    const RasterVertex* twoColours[6] = {&a, &b, &c, &d, &other, &b};
    EXPECT_FALSE(pipe.Rectangle(twoColours));
}

}  // namespace
}  // namespace raster_test
