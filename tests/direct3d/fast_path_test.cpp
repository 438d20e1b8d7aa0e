// The rasterizer's specialized span loops draw exactly what its general
// per-pixel path draws, for every state they take, on unscaled, stretched
// and turned quads; and a quad drawn as one rectangle covers the pixels its
// two triangles cover.
#include <cmath>
#include <random>

#include "direct3d/raster_fixture.h"
#include "platform/d3d/d3d_fast.h"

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

// Random texels, a quarter of them clear, a quarter opaque.
std::vector<uint32_t> Texels(std::mt19937& rng, size_t count) {
    std::vector<uint32_t> texels(count);
    for (uint32_t& t : texels) {
        const uint32_t pick = rng() % 4;
        const uint32_t a = pick == 0 ? 0 : pick == 1 ? 255 : rng() & 0xFF;
        t = a << 24 | (rng() & 0xFFFFFF);
    }
    return texels;
}

TEST(RasterFastPaths, DrawWhatTheGeneralPathDraws) {
    std::mt19937 rng(11);
    const std::vector<uint32_t> texels = Texels(rng, 16 * 16);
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

// Sprites (axis-aligned rectangles with an axis-aligned texture mapping) take
// their own way to the specialized loops; it draws what the general path
// draws, for random positions (whole, half and other sub-pixel), sizes,
// texture ranges (unit step, stretched, shrunk, mirrored), 32- and 16-bit
// textures, every state the loops take, both filters, clipped by the viewport and by the target's
// edges, on a target whose pixels start away from (0, 0). Rectangles that
// are not sprites (mirrored on the screen, texture positions that turn) are
// drawn too, so the way out is checked as well.
TEST(RasterFastPaths, SpritesDrawWhatTheGeneralPathDraws) {
    std::mt19937 rng(23);
    const std::vector<uint32_t> texels = Texels(rng, 32 * 16);
    Texture argb(32, 16, Argb8888(), texels), xrgb(32, 16, Xrgb8888(), texels);
    std::vector<uint32_t> narrow(texels.size());
    for (size_t i = 0; i < texels.size(); ++i) narrow[i] = (texels[i] >> 16 & 0xF000) | (texels[i] & 0x0FFF);
    Texture argb4444(32, 16, MakeRgbPixelFormat(16, 0x0F00, 0x00F0, 0x000F, 0xF000), narrow);
    const Texture* textures[] = {&argb, &xrgb, &argb4444};
    const std::vector<Combination> combinations = Combinations();
    auto position = [&](int low, int high) {
        const int whole = low + int(rng() % uint32_t(high - low));
        switch (rng() % 4) {
        case 0: return float(whole);
        case 1: return float(whole) - 0.5f;
        case 2: return float(whole) + float(rng() % 256) / 256.0f;
        default: return float(whole) + float(rng() % 1000) / 997.0f;
        }
    };
    auto size = [&](float texels) {
        switch (rng() % 5) {
        case 0:
        case 1: return texels;                              // unit step
        case 2: return texels * (1.5f + float(rng() % 4));  // stretched
        case 3: return texels * 0.6f;                       // shrunk
        default: return float(1 + rng() % 40) + float(rng() % 8) / 8.0f;
        }
    };
    int drawn = 0, sprites = 0;
    for (int round = 0; round < 2000; ++round) {
        const Combination& setup = combinations[rng() % combinations.size()];
        const Texture& texture = *textures[rng() % 3];
        const bool linear = rng() % 3 == 0;
        // A texture range: all of it, part of it, or mirrored.
        float u0 = 0, u1 = 1, v0 = 0, v1 = 1;
        switch (rng() % 4) {
        case 0: break;
        case 1: u0 = 0.25f, u1 = 0.75f, v0 = 0.125f, v1 = 0.875f; break;
        case 2: std::swap(u0, u1); break;
        default: std::swap(v0, v1); break;
        }
        const float x0 = position(-30, 60), y0 = position(-20, 45);
        const float x1 = x0 + size(32 * (u1 - u0 < 0 ? u0 - u1 : u1 - u0));
        const float y1 = y0 + size(16 * (v1 - v0 < 0 ? v0 - v1 : v1 - v0));
        const int shape = int(rng() % 16);
        float lx = x0, rx = x1;
        if (shape == 0) std::swap(lx, rx);  // mirrored on the screen
        if (shape == 1) rx = lx;            // no width
        const uint32_t diffuse = rng() % 3 == 0 ? 0xFFFFFFFF : rng();
        RasterVertex tl = Frame::Vertex(lx, y0, diffuse, u0, v0), tr = Frame::Vertex(rx, y0, diffuse, u1, v0);
        RasterVertex bl = Frame::Vertex(lx, y1, diffuse, u0, v1), br = Frame::Vertex(rx, y1, diffuse, u1, v1);
        RasterVertex bl2 = bl, tr2 = tr;
        if (shape == 2) bl2.u[0] += 0.25f;  // the second triangle's texture turns
        // A 72 x 56 frame whose drawn part is the 64 x 48 from (4, 4), seen
        // as starting at (10, 20); a viewport inside it, or all of it.
        std::vector<uint32_t> background(72 * 56);
        for (uint32_t& p : background) p = rng();
        Frame fast(72, 56), general(72, 56);
        fast.pixels = general.pixels = background;
        for (Frame* f : {&fast, &general}) {
            Apply(setup, *f, &texture.view, linear);
            f->image.pixels = reinterpret_cast<uint8_t*>(f->pixels.data() + 4 * 72 + 4);
            f->image.pitch = 72 * 4;
            f->image.left = 10, f->image.top = 20, f->image.right = 74, f->image.bottom = 68;
            if (rng() % 2) {
                f->state.clipLeft = 17, f->state.clipTop = 23, f->state.clipRight = 61,
                f->state.clipBottom = 57;
            } else {
                f->state.clipLeft = 0, f->state.clipTop = 0, f->state.clipRight = 100,
                f->state.clipBottom = 100;
            }
        }
        general.state = fast.state;
        general.state.generalOnly = true;
        // Draw it displaced into the view, so clipping happens on every side.
        for (RasterVertex* v : {&tl, &tr, &bl, &br, &bl2, &tr2}) v->x += 10, v->y += 20;
        const RasterVertex* quad[6] = {&tl, &tr, &bl, &br, &bl2, &tr2};
        for (Frame* f : {&fast, &general}) {
            RasterPipeline pipe(f->state, f->image, nullptr);
            if (!pipe.Rectangle(quad)) {
                pipe.Triangle(tl, tr, bl, tl);
                pipe.Triangle(br, bl2, tr2, br);
            }
            if (f == &fast) sprites += pipe.sprites();
        }
        for (size_t i = 0; i < background.size(); ++i)
            ASSERT_EQ(fast.pixels[i], general.pixels[i])
                << "round " << round << " quad " << lx << "," << y0 << " " << rx << "," << y1 << " texture "
                << u0 << "," << v0 << " " << u1 << "," << v1 << " colour op " << setup.colorOp << " alpha op "
                << setup.alphaOp << " blend " << setup.blend << "/" << setup.destBlend << " test "
                << setup.alphaTest << " linear " << linear << " pixel " << i % 72 << "," << i / 72;
        drawn += fast.pixels != background;
    }
    // Most rounds are sprites that reach the view.
    EXPECT_GT(sprites, 1000);
    EXPECT_GT(drawn, 1100);
}

// Turned and scaled quads read their texels directly where a row lies inside
// the texture and clamp only before and after; both ways draw what the
// general path draws. Every state the loops take, both filters, AVX2 on
// and off, at many angles (right angles and near them included), scales
// from shrunk to magnified, sub-pixel centres, texture ranges inside, beyond
// the edges and mirrored, 32-bit textures whose rows are longer than their
// width (the texels past the width must never show) and a 16-bit one,
// clipped by a viewport and the target's edges.
TEST(RasterFastPaths, TurnedQuadsDrawWhatTheGeneralPathDraws) {
    std::mt19937 rng(31);
    // 13 x 9 texels in rows of 16: the last three of each row are never read.
    const std::vector<uint32_t> texels = Texels(rng, 16 * 9);
    Texture argb(16, 9, Argb8888(), texels), xrgb(16, 9, Xrgb8888(), texels);
    argb.view.width = xrgb.view.width = 13;
    const std::vector<uint32_t> square = Texels(rng, 32 * 32);
    Texture big(32, 32, Argb8888(), square);
    std::vector<uint32_t> narrow(square.size());
    for (size_t i = 0; i < square.size(); ++i) narrow[i] = (square[i] >> 16 & 0xF000) | (square[i] & 0x0FFF);
    Texture argb4444(32, 32, MakeRgbPixelFormat(16, 0x0F00, 0x00F0, 0x000F, 0xF000), narrow);
    const Texture* textures[] = {&argb, &xrgb, &big, &argb4444};
    const std::vector<Combination> combinations = Combinations();
    const double pi = 3.14159265358979323846;
    int compared = 0, forms = 0;
    for (bool wide : {false, true}) {
        if (!UseWideFastSpans(wide)) continue;
        ++forms;
        for (int round = 0; round < 54 * 2 * 4 * 2; ++round) {
            const Combination& setup = combinations[size_t(round % 54)];
            const bool linear = (round / 54) % 2 != 0;
            const Texture& texture = *textures[(round / 108) % 4];
            double angle = double(rng() % 100000) / 100000.0 * 2 * pi;
            switch (rng() % 6) {
            case 0: angle = pi / 2 * double(rng() % 4); break;  // right angles
            case 1:
                angle = pi / 2 * double(rng() % 4) + (double(rng() % 21) - 10) * 1e-3;
                break;  // near them
            default: break;
            }
            const double scales[] = {0.45, 0.8, 1.0, 1.3, 1.5, 2.2, 3.1};
            const double scale = rng() % 2 ? scales[rng() % 7] : 0.4 + double(rng() % 1000) / 300.0;
            float u0 = 0, u1 = 1, v0 = 0, v1 = 1;
            switch (rng() % 4) {
            case 0: break;
            case 1: u0 = 0.1f, u1 = 0.85f, v0 = 0.2f, v1 = 0.9f; break;     // part of it
            case 2: u0 = -0.25f, u1 = 1.25f, v0 = -0.1f, v1 = 1.2f; break;  // beyond the edges
            default: std::swap(u0, u1); break;                              // mirrored
            }
            const double w = texture.view.width * std::fabs(u1 - u0) * scale / 2;
            const double h = texture.view.height * std::fabs(v1 - v0) * scale / 2;
            const double cx = 10 + 4 + double(rng() % 88) + double(rng() % 256) / 256.0;
            const double cy = 20 + 4 + double(rng() % 72) + double(rng() % 997) / 997.0;
            const double c = std::cos(angle), sn = std::sin(angle);
            const double corner[4][2] = {{-w, -h}, {w, -h}, {-w, h}, {w, h}};
            const float us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
            const uint32_t diffuse = rng() % 3 == 0 ? 0xFFFFFFFF : rng();
            RasterVertex v[4];
            for (int i = 0; i < 4; ++i)
                v[i] = Frame::Vertex(float(cx + c * corner[i][0] - sn * corner[i][1]),
                                     float(cy + sn * corner[i][0] + c * corner[i][1]), diffuse, us[i], vs[i]);
            // A 104 x 88 frame whose drawn part is the 96 x 80 from (4, 4),
            // seen as starting at (10, 20); a viewport inside it, or all of it.
            std::vector<uint32_t> background(104 * 88);
            for (uint32_t& p : background) p = rng();
            Frame fast(104, 88), general(104, 88);
            fast.pixels = general.pixels = background;
            const bool viewport = rng() % 2 != 0;
            for (Frame* f : {&fast, &general}) {
                Apply(setup, *f, &texture.view, linear);
                f->image.pixels = reinterpret_cast<uint8_t*>(f->pixels.data() + 4 * 104 + 4);
                f->image.pitch = 104 * 4;
                f->image.left = 10, f->image.top = 20, f->image.right = 106, f->image.bottom = 100;
                f->state.clipLeft = viewport ? 23 : 0, f->state.clipTop = viewport ? 29 : 0;
                f->state.clipRight = viewport ? 91 : 200, f->state.clipBottom = viewport ? 87 : 200;
            }
            general.state.generalOnly = true;
            for (Frame* f : {&fast, &general}) {
                RasterPipeline pipe(f->state, f->image, nullptr);
                pipe.Triangle(v[0], v[1], v[2], v[0]);
                pipe.Triangle(v[3], v[2], v[1], v[3]);
            }
            for (size_t i = 0; i < background.size(); ++i)
                ASSERT_EQ(fast.pixels[i], general.pixels[i])
                    << "round " << round << " wide " << wide << " angle " << angle << " scale " << scale
                    << " centre " << cx << "," << cy << " texture " << u0 << "," << v0 << " " << u1 << ","
                    << v1 << " colour op " << setup.colorOp << " alpha op " << setup.alphaOp << " blend "
                    << setup.blend << "/" << setup.destBlend << " test " << setup.alphaTest << " linear "
                    << linear << " texel bytes " << texture.view.format.bytes << " pixel " << i % 104 << ","
                    << i / 104;
            compared += fast.pixels != background;
        }
    }
    UseWideFastSpans(true);
    // Most quads change pixels in the view.
    EXPECT_GT(compared, forms * 54 * 2 * 4 * 2 * 3 / 4);
}

// Untextured draws whose colour is the same over a run work out their
// source once and only blend it; they draw what the general path draws:
// triangles, rectangles, lines and points, flat or Gouraud-shaded with one
// colour (and with several, which takes the general way), every stage set-up
// of untextured draws, every pair of blend factors, with or without an
// alpha test and the specular colour.
TEST(RasterFastPaths, OneColourDrawsWhatTheGeneralPathDraws) {
    std::mt19937 rng(41);
    const uint32_t factors[] = {D3DBLEND_ZERO,        D3DBLEND_ONE,          D3DBLEND_SRCCOLOR,
                                D3DBLEND_INVSRCCOLOR, D3DBLEND_SRCALPHA,     D3DBLEND_INVSRCALPHA,
                                D3DBLEND_DESTALPHA,   D3DBLEND_INVDESTALPHA, D3DBLEND_DESTCOLOR,
                                D3DBLEND_INVDESTCOLOR};
    struct StageSetUp {
        uint32_t colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
    } stages[] = {
        {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE},
        {D3DTOP_SELECTARG1, D3DTA_DIFFUSE | D3DTA_COMPLEMENT, D3DTA_CURRENT, D3DTOP_SELECTARG2, D3DTA_TEXTURE,
         D3DTA_DIFFUSE},
        {D3DTOP_BLENDDIFFUSEALPHA, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTOP_SELECTARG2, D3DTA_TEXTURE,
         D3DTA_DIFFUSE},
        {D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TFACTOR},
        {D3DTOP_ADD, D3DTA_DIFFUSE, D3DTA_SPECULAR, D3DTOP_SELECTARG1, D3DTA_SPECULAR, D3DTA_DIFFUSE},
    };
    int drawn = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint32_t> background(40 * 32);
        for (uint32_t& p : background) p = rng();
        Frame flat(40, 32), general(40, 32);
        flat.pixels = general.pixels = background;
        const StageSetUp& set = stages[rng() % 5];
        RasterState& st = flat.state;
        st.stages[0].colorOp = set.colorOp, st.stages[0].colorArg1 = set.colorArg1;
        st.stages[0].colorArg2 = set.colorArg2, st.stages[0].alphaOp = set.alphaOp;
        st.stages[0].alphaArg1 = set.alphaArg1, st.stages[0].alphaArg2 = set.alphaArg2;
        st.stages[1].colorOp = D3DTOP_DISABLE;
        st.textureFactor = rng();
        st.blend = rng() % 4 != 0;
        st.srcBlend = factors[rng() % 10], st.destBlend = factors[rng() % 10];
        st.alphaTest = rng() % 4 == 0;
        st.alphaFunc = D3DCMP_GREATER, st.alphaRef = rng() % 256;
        st.gouraud = rng() % 2 != 0;
        st.specular = rng() % 4 == 0;
        if (rng() % 2) st.clipLeft = 3, st.clipTop = 2, st.clipRight = 37, st.clipBottom = 29;
        general.state = st;
        general.state.generalOnly = true;
        // One colour on every vertex, or (now and then) colours that differ.
        const uint32_t colour = rng(), specular = rng();
        const bool several = rng() % 8 == 0;
        RasterVertex v[6];
        for (RasterVertex& p : v) {
            p = Frame::Vertex(float(rng() % 520) / 10.0f - 6.0f, float(rng() % 420) / 10.0f - 5.0f,
                              several ? rng() : colour);
            p.specular = several ? rng() : specular;
        }
        const int shape = int(rng() % 4);
        if (shape == 1) {  // a rectangle in the engine's order
            const float x0 = v[0].x, y0 = v[0].y, x1 = v[1].x, y1 = v[2].y;
            v[0].x = v[2].x = v[4].x = x0, v[1].x = v[3].x = v[5].x = x1;
            v[0].y = v[1].y = v[5].y = y0, v[2].y = v[3].y = v[4].y = y1;
            v[3].diffuse = v[0].diffuse, v[3].specular = v[0].specular;
        }
        for (Frame* f : {&flat, &general}) {
            RasterPipeline pipe(f->state, f->image, nullptr);
            switch (shape) {
            case 0: pipe.Triangle(v[0], v[1], v[2], v[0]); break;
            case 1: {
                const RasterVertex* quad[6] = {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]};
                if (!pipe.Rectangle(quad)) {
                    pipe.Triangle(v[0], v[1], v[2], v[0]);
                    pipe.Triangle(v[3], v[4], v[5], v[3]);
                }
                break;
            }
            case 2: pipe.Line(v[0], v[1], v[0]); break;
            default:
                for (const RasterVertex& p : v) pipe.Point(p);
                break;
            }
        }
        for (size_t i = 0; i < background.size(); ++i)
            ASSERT_EQ(flat.pixels[i], general.pixels[i])
                << "round " << round << " shape " << shape << " colour op " << set.colorOp << " blend "
                << st.blend << " " << st.srcBlend << "/" << st.destBlend << " test " << st.alphaTest << " "
                << st.alphaRef << " gouraud " << st.gouraud << " specular " << st.specular << " pixel "
                << i % 40 << "," << i / 40;
        drawn += flat.pixels != background;
    }
    EXPECT_GT(drawn, 1500);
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
