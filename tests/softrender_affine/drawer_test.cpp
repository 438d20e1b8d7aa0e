// The drawers' frames: which pixels they visit, which texel each shows, the
// refusals, and the safety checks on what callers hand them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "softrender_affine/affine_images.h"
#include "softrender_affine/affine_reference.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// A 32-bit source whose pixel (x, y) is 0x01000000 + x * 256 + y + 1 (never 0).
std::unique_ptr<TestImage> Numbered(int w, int h) {
    auto img = std::make_unique<TestImage>(w, h, MEMIMG_FORMAT_XRGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->set(x, y, 0x01000000u + uint32_t(x) * 256 + uint32_t(y) + 1);
    return img;
}
// Gives the same word as Numbered for (x, y); for example (2, 3) gives 0x01000204.
uint32_t NumberOf(int x, int y) { return 0x01000000u + uint32_t(x) * 256 + uint32_t(y) + 1; }

// An 8 x 8 style target of 32-bit pixels with a full-area context; the mode defaults to 0 and the
// parameter to 255. A pixel still 0 counts as untouched, and Numbered never yields 0.
struct Canvas {
    TestImage img;
    MemImgDrawContext ctx;
    Canvas(int w, int h, int mode = 0, int p = 255)
        : img(w, h, MEMIMG_FORMAT_XRGB32), ctx(AffineContext(mode, p, 0xFFFFFF, w, h)) {}
    // Texel drawn at each pixel, as (x, y), or (-1, -1) for an untouched pixel.
    std::pair<int, int> TexelAt(int x, int y) {
        // Inverts the numbering while x stays below 256 and y below 255. For example 0x01000204
        // gives column 2 and row 4 - 1 = 3.
        const uint32_t v = img.get(x, y);
        if (v == 0) return {-1, -1};
        return {int((v >> 8) & 0xFFFF), int(v & 0xFF) - 1};
    }
    int Changed() {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) n += img.get(x, y) != 0;
        return n;
    }
};

TEST(AffineQuad, SquareCoversEachPixelOnce) {
    auto src = Numbered(4, 4);
    Canvas c(8, 8);
    // Corners are (x, y) pairs; this square lies exactly over the 4 x 4 source, so pixel (x, y)
    // shows texel (x, y).
    const int corners[8] = {0, 0, 4, 0, 0, 4, 4, 4};
    DrawMemImgQuad(c.ctx, &c.img, &*src, corners, 0);
    EXPECT_EQ(c.Changed(), 16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(c.img.get(x, y), NumberOf(x, y));

    // Additive drawing shows a pixel drawn twice: the shared edge is drawn once.
    TestImage one(4, 4, MEMIMG_FORMAT_XRGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) one.set(x, y, 0x010101);
    // With mode 2 at parameter 255 onto a zero canvas, a pixel drawn twice would read 0x020202, so
    // every pixel must read exactly 0x010101 or 0.
    Canvas add(8, 8, 2, 255);
    DrawMemImgQuad(add.ctx, &add.img, &one, corners, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(add.img.get(x, y), x < 4 && y < 4 ? 0x010101u : 0u) << x << "," << y;
}

TEST(AffineQuad, MirroredSquare) {
    // Column x shows texel column 4 - x; column 0 falls on texel 4 (outside)
    // and column 4 lies on the right edge, so three columns change.
    auto src = Numbered(4, 4);
    Canvas c(8, 8);
    // The corners are the first square's with left and right swapped.
    const int corners[8] = {4, 0, 0, 0, 4, 4, 0, 4};
    DrawMemImgQuad(c.ctx, &c.img, &*src, corners, 0);
    EXPECT_EQ(c.Changed(), 12);
    for (int y = 0; y < 4; ++y)
        for (int x = 1; x < 4; ++x) EXPECT_EQ(c.img.get(x, y), NumberOf(4 - x, y)) << x << "," << y;
}

TEST(AffineQuad, RejectsAndDegenerates) {
    auto src = Numbered(4, 4);
    Canvas c(8, 8);
    const int far[][8] = {
        {-8, 0, -4, 0, -8, 4, -4, 4},  // largest x + 4 = area left
        {10, 0, 14, 0, 10, 4, 14, 4},  // smallest x - 2 = area right
        {0, -8, 4, -8, 0, -4, 4, -4}, {0, 10, 4, 10, 0, 14, 4, 14},
        {0, 0, 2, 2, 4, 4, 6, 6},  // all on one line
    };
    // Each quad either lies wholly beyond one side of the area or has zero area, so none may
    // change a pixel.
    for (const auto& q : far) DrawMemImgQuad(c.ctx, &c.img, &*src, q, 0);
    EXPECT_EQ(c.Changed(), 0);
    // Corners anywhere in the int range are safe.
    const int wild[8] = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN,
                         INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX};
    // No result is checked here; the call only has to return without an out-of-range access.
    DrawMemImgQuad(c.ctx, &c.img, &*src, wild, 0);
}

// A sprite moving off the left or top edge moves one pixel per step.
TEST(AffineQuad, MovesEvenlyAcrossTheTopLeftEdge) {
    // For offsets -4 to 1, pixel (x, y) must show texel (x - offset, y - offset) when that lies
    // inside the source and stay 0 elsewhere.
    auto src = Numbered(5, 5);
    for (int offset = -4; offset <= 1; ++offset) {
        Canvas c(8, 8);
        const int corners[8] = {offset, offset,     offset + 5, offset,
                                offset, offset + 5, offset + 5, offset + 5};
        DrawMemImgQuad(c.ctx, &c.img, &*src, corners, 0);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const int tx = x - offset, ty = y - offset;
                const uint32_t expected = tx >= 0 && tx < 5 && ty >= 0 && ty < 5 ? NumberOf(tx, ty) : 0;
                ASSERT_EQ(c.img.get(x, y), expected) << "offset " << offset << " at " << x << "," << y;
            }
        }
    }
}

// An exact-turn case gives, for a pixel offset (i, j) from the centre and the source size, the
// texel column u and row v it must show.
struct TurnCase {
    float angle, scale;
    int (*u)(int i, int j, int w, int h);
    int (*v)(int i, int j, int w, int h);
};

// Both a width of 5 and of 6 are tried so the centre texel w >> 1 is checked for odd and even
// sizes. For example w = 5 and cx = 3 put pixel x = 3 on column 2. Scale -1 must match the half
// turn, and scale 0.5 steps two texels per pixel.
TEST(AffineRotate, ExactTurnsAndScales) {
    const TurnCase cases[] = {
        {0.0f, 1.0f, [](int i, int, int w, int) { return (w >> 1) + i; },
         [](int, int j, int, int h) { return (h >> 1) + j; }},
        {kPi / 2, 1.0f, [](int, int j, int w, int) { return (w >> 1) + j; },
         [](int i, int, int, int h) { return (h >> 1) - i; }},
        {kPi, 1.0f, [](int i, int, int w, int) { return (w >> 1) - i; },
         [](int, int j, int, int h) { return (h >> 1) - j; }},
        {0.0f, -1.0f, [](int i, int, int w, int) { return (w >> 1) - i; },
         [](int, int j, int, int h) { return (h >> 1) - j; }},
        {0.0f, 0.5f, [](int i, int, int w, int) { return (w >> 1) + 2 * i; },
         [](int, int j, int, int h) { return (h >> 1) + 2 * j; }},
    };
    for (const auto& tc : cases) {
        for (int w : {5, 6}) {
            auto src = Numbered(w, 7);
            for (int cx : {-2, 3, 9}) {
                Canvas c(12, 11);
                DrawMemImgRotate(c.ctx, &c.img, &*src, cx, 4, tc.angle, tc.scale, 0, 0);
                for (int y = 0; y < 11; ++y) {
                    for (int x = 0; x < 12; ++x) {
                        const int u = tc.u(x - cx, y - 4, w, 7), v = tc.v(x - cx, y - 4, w, 7);
                        const uint32_t expected = u >= 0 && u < w && v >= 0 && v < 7 ? NumberOf(u, v) : 0;
                        ASSERT_EQ(c.img.get(x, y), expected)
                            << "angle " << tc.angle << " scale " << tc.scale << " w " << w << " cx " << cx
                            << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

// Scale 0 with either turn flag, a centre far outside the area, a 16-bit source on a 32-bit
// target, and every unknown mode must all leave the canvas at 0.
TEST(AffineRotate, NothingAtScaleZeroOrOnRefusals) {
    auto src = Numbered(6, 6);
    Canvas c(12, 12);
    DrawMemImgRotate(c.ctx, &c.img, &*src, 6, 6, 0.3f, 0.0f, 0, 0);
    DrawMemImgRotate(c.ctx, &c.img, &*src, 6, 6, 0.3f, 0.0f, 0, 1);
    DrawMemImgRotate(c.ctx, &c.img, &*src, 60, 6, 0.0f, 1.0f, 0, 0);  // box misses the area
    TestImage src16(6, 6, MEMIMG_FORMAT_RGB565);
    DrawMemImgRotate(c.ctx, &c.img, &src16, 6, 6, 0.0f, 1.0f, 0, 0);  // formats differ
    for (int mode : {5, 6, 7, 8, 9, 12, -1}) {
        c.ctx.BlendMode = mode;
        c.ctx.BlendParam = 128;
        DrawMemImgRotate(c.ctx, &c.img, &*src, 6, 6, 0.0f, 1.0f, 0, 0);
    }
    EXPECT_EQ(c.Changed(), 0);
    // Non-finite and huge set-ups are refused or clipped, never undefined.
    c.ctx = AffineContext(0, 255, 0xFFFFFF, 12, 12);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (float scale : {inf, -inf, nan, 1e30f, 1e-30f})
        for (float angle : {0.0f, 1.0f, nan, inf})
            for (int turn : {0, 1})
                DrawMemImgRotate(c.ctx, &c.img, &*src, INT32_MAX, INT32_MIN, angle, scale, 0, turn);
}

TEST(AffineRotate, TurnFlagMirrorsThroughTheQuad) {
    // Angle 0, scale 1, 4 x 4 source about (5, 5): the quad's corners are
    // (7, 3), (3, 3), (7, 7), (3, 7); column 3 falls on texel column 4.
    auto src = Numbered(4, 4);
    Canvas c(12, 12);
    DrawMemImgRotate(c.ctx, &c.img, &*src, 5, 5, 0.0f, 1.0f, 0, 1);
    // Columns 4 to 6 of rows 3 to 6 change, 3 x 4 = 12 pixels, with pixel x showing texel column 7
    // - x.
    EXPECT_EQ(c.Changed(), 12);
    for (int y = 3; y < 7; ++y)
        for (int x = 4; x < 7; ++x) EXPECT_EQ(c.img.get(x, y), NumberOf(7 - x, y - 3)) << x << "," << y;
    // The mirrored sprite moves evenly off the left edge (corners by floor).
    for (int cx = -3; cx <= 2; ++cx) {
        Canvas m(12, 12);
        DrawMemImgRotate(m.ctx, &m.img, &*src, cx, 5, 0.0f, 1.0f, 0, 1);
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 12; ++x) {
                // Pixel x shows column cx + 2 - x, and only columns 1 to 3 appear. At cx = -3
                // nothing is drawn; at cx = 2 columns 1 to 3 land on pixels 3 to 1.
                const int tx = cx + 2 - x;
                const uint32_t expected = y >= 3 && y < 7 && tx >= 1 && tx < 4 ? NumberOf(tx, y - 3) : 0;
                ASSERT_EQ(m.img.get(x, y), expected) << "cx " << cx << " at " << x << "," << y;
            }
        }
    }
}

TEST(AffineTriangle, TexelMappingOnASource) {
    // (0,0)->(0,0), (4,0)->(4,0), (0,4)->(0,4) on a 4 x 4 source: ten pixels.
    auto src = Numbered(4, 4);
    Canvas c(8, 8);
    MemImgTriangle t{};
    t.Corners[0] = {0, 0, 0, 0};
    t.Corners[1] = {4, 0, 4, 0};
    t.Corners[2] = {0, 4, 0, 4};
    DrawMemImgTriangle(c.ctx, &c.img, &*src, &t, 0, 0);
    // The pixels with x + y < 4 are covered: 4 + 3 + 2 + 1 = 10.
    EXPECT_EQ(c.Changed(), 10);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x + y < 4; ++x) EXPECT_EQ(c.img.get(x, y), NumberOf(x, y));
}

TEST(AffineTriangle, FlatColourUnderBrightness) {
    Canvas c(8, 8);
    c.ctx.DrawBright = 0x80FF00;
    MemImgTriangle t{};
    t.Corners[0] = {0, 0, 0, 0};
    t.Corners[1] = {2, 0, 0, 0};
    t.Corners[2] = {0, 2, 0, 0};
    // With a null source the last argument is the flat colour. Red 255 x 128 / 255 = 128, green
    // 128 x 255 / 255 = 128, and blue 64 x 0 = 0.
    DrawMemImgTriangle(c.ctx, &c.img, nullptr, &t, 0, 0x12FF8040);
    EXPECT_EQ(c.img.get(0, 0), 0x12808000u);  // red 128, green 128, blue 0, byte 3 as given
    // At 16 bits only the low word is a pixel.
    TestImage d16(4, 4, MEMIMG_FORMAT_RGB565);
    DrawMemImgTriangle(AffineContext(0, 255, 0xFFFFFF, 4, 4), &d16, nullptr, &t, 0, 0xFFFF1234);
    EXPECT_EQ(d16.get(0, 0), 0x1234u);
}

TEST(AffineSafety, CallerMistakesAreContained) {
    auto src = Numbered(6, 6);
    Canvas c(8, 8);
    MemImgTriangle t{};
    t.Corners[0] = {0, 0, 0, 0};
    t.Corners[1] = {8, 0, 6, 0};
    t.Corners[2] = {0, 8, 0, 6};
    // A blend graph smaller than the source: refused.
    TestImage graph(5, 6, MEMIMG_FORMAT_MASK8);
    c.ctx.BlendGraph = &graph;
    DrawMemImgTriangle(c.ctx, &c.img, &*src, &t, 0, 0);
    DrawMemImgRotate(c.ctx, &c.img, &*src, 4, 4, 0.5f, 1.0f, 0, 0);
    DrawMemImgRotate(c.ctx, &c.img, &*src, 4, 4, 0.5f, 1.0f, 0, 1);
    c.ctx.BlendGraph = nullptr;
    EXPECT_EQ(c.Changed(), 0);
    // A draw area beyond the destination: clipped to it.
    c.ctx.DrawArea = {-50, -50, 500, 500};
    DrawMemImgTriangle(c.ctx, &c.img, &*src, &t, 0, 0);
    DrawMemImgRotate(c.ctx, &c.img, &*src, 4, 4, 0.5f, 3.0f, 0, 0);
    DrawMemImgRotate(c.ctx, &c.img, &*src, 4, 4, 0.5f, 3.0f, 0, 1);
    // Out-of-range blend parameter in the context: clamped.
    c.ctx.BlendMode = 1;
    c.ctx.BlendParam = 100000;
    DrawMemImgRotate(c.ctx, &c.img, &*src, 4, 4, 0.5f, 3.0f, 0, 0);
    // A palette image whose used count is out of range: only its 256 entries are read.
    TestImage pal(6, 6, MEMIMG_FORMAT_XRGB32, true);
    pal.base.PaletteUsed = 100000;
    // Indices 250 to 255 and then, wrapping in uint8_t, 0 to 29.
    for (int i = 0; i < 36; ++i) pal.base.Pixels[i] = uint8_t(250 + i);
    DrawMemImgRotate(c.ctx, &c.img, &pal, 4, 4, 0.5f, 1.0f, 1, 0);
    DrawMemImgTriangle(c.ctx, &c.img, &pal, &t, 1, 0);
    // A source beyond 14.18 range: refused.
    TestImage wide(16384, 1, MEMIMG_FORMAT_XRGB32);
    Canvas d(8, 8);
    DrawMemImgTriangle(d.ctx, &d.img, &wide, &t, 0, 0);
    DrawMemImgRotate(d.ctx, &d.img, &wide, 4, 4, 0.0f, 1.0f, 0, 0);
    EXPECT_EQ(d.Changed(), 0);
    // Null images and wild triangles.
    DrawMemImgTriangle(d.ctx, nullptr, &*src, &t, 0, 0);
    DrawMemImgTriangle(d.ctx, &d.img, &*src, nullptr, 0, 0);
    DrawMemImgRotate(d.ctx, &d.img, nullptr, 4, 4, 0.0f, 1.0f, 0, 0);
    MemImgTriangle wild{};
    wild.Corners[0] = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN};
    wild.Corners[1] = {INT32_MAX, 3, INT32_MIN, 7};
    wild.Corners[2] = {2, INT32_MAX, 5, INT32_MAX};
    DrawMemImgTriangle(d.ctx, &d.img, &*src, &wild, 0, 0);
}

// Blend mode 1 at full parameter is blend mode 0 in every leaf; modes 5 to 9
// and values outside 0..11 draw nothing.
TEST(AffineModes, FullBlendIsCopyAndUnknownModesDrawNothing) {
    // Kind 0 is a palette source, 1 a direct one and 2 one with alpha. The flag bits choose blend
    // graph, white brightness and the transparency flag.
    std::mt19937 rng(5);
    for (int format : {MEMIMG_FORMAT_XRGB32, MEMIMG_FORMAT_RGB565}) {
        for (int kind = 0; kind < 3; ++kind) {
            TestImage src(5, 4, format, kind == 0, kind == 2);
            src.fillRandom(rng);
            TestImage graph(5, 4, MEMIMG_FORMAT_MASK8);
            graph.fillRandom(rng);
            for (int flags = 0; flags < 8; ++flags) {
                const MEMIMG* g = flags & 1 ? &graph.view : nullptr;
                const uint32_t bright = flags & 2 ? 0xFFFFFF : 0x40C0FF;
                const int trans = flags & 4 ? 1 : 0;
                TestImage a(9, 9, format), b(9, 9, format);
                a.fillRandom(rng);
                // b starts as a byte copy of a. Mode 0 at parameter 17 on a must then equal mode 1
                // at 255 on b, and the EXPECT_NE confirms the draw changed something.
                std::memcpy(b.base.Pixels, a.base.Pixels, size_t(a.base.Pitch) * 9);
                const auto before = a.bytes();
                MemImgDrawContext ctx = AffineContext(0, 17, bright, 9, 9);
                ctx.BlendGraph = g;
                DrawMemImgRotate(ctx, &a, &src, 4, 4, 0.7f, 1.3f, trans, 0);
                ctx = AffineContext(1, 255, bright, 9, 9);
                ctx.BlendGraph = g;
                DrawMemImgRotate(ctx, &b, &src, 4, 4, 0.7f, 1.3f, trans, 0);
                EXPECT_EQ(a.bytes(), b.bytes()) << format << " " << kind << " " << flags;
                EXPECT_NE(a.bytes(), before);
                // Every unknown mode, with both turn flags, must leave b still equal to a.
                for (int mode : {5, 6, 7, 8, 9, 12, -1, 1000}) {
                    ctx = AffineContext(mode, 128, bright, 9, 9);
                    ctx.BlendGraph = g;
                    DrawMemImgRotate(ctx, &b, &src, 4, 4, 0.7f, 1.3f, trans, 0);
                    DrawMemImgRotate(ctx, &b, &src, 4, 4, 0.7f, 1.3f, trans, 1);
                }
                EXPECT_EQ(a.bytes(), b.bytes());
            }
        }
    }
}

}  // namespace

namespace {

// Any angle and scale: the drawer shows, at every pixel of its box, the texel
// the box's stepping gives, and changes nothing else.
TEST(AffineRotate, RandomTurnsFollowTheBoxStepping) {
    std::mt19937 rng(8);
    for (int round = 0; round < 400; ++round) {
        const int w = 1 + int(rng() % 12), h = 1 + int(rng() % 12);
        auto src = Numbered(w, h);
        Canvas c(20, 18);
        const int cx = int(rng() % 30) - 5, cy = int(rng() % 28) - 5;
        // Angles span -0.5 to 6.5 radians; scales span -1 to 3, including 0 and negative ones.
        const float angle = float(rng() % 10000) / 10000.0f * 7.0f - 0.5f;
        const float scale = float(rng() % 1000) / 250.0f - 1.0f;
        DrawMemImgRotate(c.ctx, &c.img, &*src, cx, cy, angle, scale, 0, 0);
        // The expected image comes from the library's own corner and box set-up. At row r and
        // column col the 14.18 position is u0 + r x uRow + col x uCol; a pixel shows texel (u >>
        // 18, v >> 18) when both lie inside the source. The unsigned compare also rejects negative
        // positions, which wrap to large values.
        AffineRotateCorners corners;
        ComputeAffineRotateCorners(cx, cy, w, h, angle, scale, &corners);
        AffineRotateBox box;
        const AffineArea area = {0, 0, 20, 18};
        const bool any = SetupAffineRotateBox(cx, cy, w, h, scale, corners, area, &box);
        for (int y = 0; y < 18; ++y) {
            for (int x = 0; x < 20; ++x) {
                uint32_t expected = 0;
                if (any && x >= box.left && x < box.left + box.cols && y >= box.top &&
                    y < box.top + box.rows) {
                    const uint32_t r = uint32_t(y - box.top), col = uint32_t(x - box.left);
                    const uint32_t u = box.u0 + r * box.uRow + col * box.uCol,
                                   v = box.v0 + r * box.vRow + col * box.vCol;
                    if (u < uint32_t(w) << 18 && v < uint32_t(h) << 18)
                        expected = NumberOf(int(u >> 18), int(v >> 18));
                }
                ASSERT_EQ(c.img.get(x, y), expected) << "round " << round << " at " << x << "," << y;
            }
        }
    }
}

// Any texel mapping: every covered pixel shows the texel of the gradients.
TEST(AffineTriangle, RandomMappingsFollowTheGradients) {
    std::mt19937 rng(9);
    for (int round = 0; round < 1000; ++round) {
        const int w = 1 + int(rng() % 10), h = 1 + int(rng() % 10);
        auto src = Numbered(w, h);
        Canvas c(16, 16);
        MemImgTriangle t{};
        for (auto& corner : t.Corners) {
            // Corners lie 4 pixels around the 16 x 16 canvas, and texel coordinates run from -10
            // to 19, so mappings often leave the source.
            corner = {int(rng() % 24) - 4, int(rng() % 24) - 4, int(rng() % 30) - 10, int(rng() % 30) - 10};
        }
        DrawMemImgTriangle(c.ctx, &c.img, &*src, &t, 0, 0);
        AffineGradients g;
        const bool any = SetupAffineGradients(t, &g);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                uint32_t expected = 0;
                // Coverage comes from the exact top-left rule; the texel comes from the drawer's
                // gradients and is shown only when inside the source.
                if (any && ReferenceInside(t, x, y)) {
                    const uint32_t u = g.UAt(x, y), v = g.VAt(x, y);
                    if (u < uint32_t(w) << 18 && v < uint32_t(h) << 18)
                        expected = NumberOf(int(u >> 18), int(v >> 18));
                }
                ASSERT_EQ(c.img.get(x, y), expected) << "round " << round << " at " << x << "," << y;
            }
        }
    }
}

}  // namespace
