/*
 * Checks the stretched draw against source indices worked out independently. Destination position
 * k, counted from the unclipped start edge, shows source index k × 65536 / ratio, where ratio is
 * the destination span over the source span in 16.16 fixed point. RefIndex computes that index,
 * including the tight stepping that steps back one where a reduction divides exactly. The fixed
 * tests cover small cases, row choice, blend graph weighting and refused sizes. StretchDiffTest
 * then compares every mode, parameter, brightness, graph and keying variant against the scalar
 * Reference pixel, once per vector form.
 */
#include <gtest/gtest.h>

#include "draw_fixtures.h"
#include "pixel_helpers.h"
#include "softrender/draw/memimg_draw.h"
#include "vector_forms.h"

namespace {

// Adds nothing to DrawContextTest; the tests below use its ctx_, State and Border.
class StretchTest : public DrawContextTest {};

// The source index that drawn position k (from the unclipped start edge)
// shows, with first the first visible position.
int RefIndex(int64_t k, int first, uint32_t ratio, bool tight) {
    // For 8 source columns over 4, ratio is 0x8000, so k = 1 maps to 65536 / 32768 = 2.
    const int64_t scaled = k * 65536;
    int64_t v = scaled / ratio;
    // The step back applies only to reductions (ratio below 1.0), never at the first visible
    // position, and only on an exact division; with ratio 0x8000, k = 1, 2, 3 give 1, 3, 5 instead
    // of 2, 4, 6.
    if (tight && ratio < 0x10000 && k > first && scaled % ratio == 0) --v;
    return static_cast<int>(v);
}

// A source whose pixel (x, y) is x + 16 * y, drawn as a plain copy or with
// mode 2 (general stepping); returns the source columns row 0 shows.
std::vector<int> Columns(int srcW, RECT rect, RECT area, int mode) {
    // Values carry an offset of one so that a zero in the destination marks an undrawn column, and
    // row 1 is 16 higher so a wrong row choice shows.
    TestImage src(srcW, 2, MEMIMG_FORMAT_XRGB32);
    for (int x = 0; x < srcW; ++x) {
        src.Set(x, 0, static_cast<uint32_t>(x + 1));
        src.Set(x, 1, static_cast<uint32_t>(x + 17));
    }
    TestImage dst(40, 4, MEMIMG_FORMAT_XRGB32);
    // A context of its own, with only the blend mode and draw area set.
    MemImgDrawContext context;
    context.BlendMode = mode;
    context.DrawArea = area;
    DrawMemImgStretch(context, &dst.view, &src.view, &rect, 0);
    std::vector<int> cols;
    // A mirrored rect can have top above bottom, so the smaller edge is the drawn row.
    const int top = std::min(rect.top, rect.bottom);
    for (int x = 0; x < 40; ++x)
        if (dst.Get(x, top)) cols.push_back(static_cast<int>(dst.Get(x, top) & 0xFF) - 1);
    return cols;
}

TEST_F(StretchTest, SteppingRules) {
    using V = std::vector<int>;
    const RECT all = {0, 0, 40, 4};
    EXPECT_EQ(Columns(8, {0, 0, 4, 1}, all, 2), (V{0, 2, 4, 6}));
    // Tight stepping steps back at the exact divisions k = 1, 2, 3.
    EXPECT_EQ(Columns(8, {0, 0, 4, 1}, all, 0), (V{0, 1, 3, 5}));
    // Ratio (6 << 16) / 8 = 0xC000; k = 3 divides exactly, 196608 / 49152 = 4, so general stepping
    // shows 4 and tight stepping 3.
    EXPECT_EQ(Columns(8, {0, 0, 6, 1}, all, 2), (V{0, 1, 2, 4, 5, 6}));
    EXPECT_EQ(Columns(8, {0, 0, 6, 1}, all, 0), (V{0, 1, 2, 3, 5, 6}));
    // Ratio 0x20000 is above 1.0, so tight stepping never steps back and each column repeats.
    EXPECT_EQ(Columns(4, {0, 0, 8, 1}, all, 0), (V{0, 0, 1, 1, 2, 2, 3, 3}));
    // (7 << 16) / 3 truncates to 152917, so k = 3 gives 196608 / 152917 = 1 and column 0 fills
    // three positions.
    EXPECT_EQ(Columns(3, {0, 0, 7, 1}, all, 2), (V{0, 0, 0, 1, 1, 2, 2}));
    // Left beyond right mirrors the draw: positions step from the left edge and the index is then
    // flipped.
    EXPECT_EQ(Columns(4, {8, 0, 0, 1}, all, 0), (V{3, 3, 2, 2, 1, 1, 0, 0}));
    EXPECT_EQ(Columns(8, {8, 0, 0, 4}, all, 0), (V{7, 6, 5, 4, 3, 2, 1, 0}));
    // Clipped starts land on the unclipped draw's columns.
    EXPECT_EQ(Columns(8, {0, 0, 4, 1}, {1, 0, 40, 4}, 0), (V{2, 3, 5}));
    EXPECT_EQ(Columns(8, {0, 0, 4, 1}, {1, 0, 40, 4}, 2), (V{2, 4, 6}));
    // Clipped at 3, position 3 still maps to 196608 / 131072 = 1, as in the unclipped draw.
    EXPECT_EQ(Columns(4, {0, 0, 8, 1}, {3, 0, 40, 4}, 0), (V{1, 2, 2, 3, 3}));
    // A zero-width rect draws nothing.
    EXPECT_TRUE(Columns(8, {10, 0, 10, 1}, all, 0).empty());
}

// Draws wider than one stripe of stepped columns show, column for column, the
// source columns the stepping rules give, clipped or not, mirrored or not.
TEST_F(StretchTest, WideDrawsKeepSteppingAcrossStripes) {
    struct Case {
        int srcW;
        RECT rect;
        LONG areaLeft;
        int mode;  // 0 steps tightly, 2 generally
    };
    const Case cases[] = {
        {1000, {0, 0, 2999, 1}, 0, 0},    {1000, {0, 0, 2999, 1}, 0, 2}, {3001, {0, 0, 2100, 1}, 3, 0},
        {3001, {0, 0, 2100, 1}, 1030, 2}, {700, {2900, 0, 10, 1}, 0, 0}, {4096, {0, 0, 2048, 1}, 7, 0},
        {1500, {2999, 0, -5, 1}, 1, 2},   {2047, {5, 0, 3000, 1}, 0, 0},
    };
    constexpr int kDestW = 3000;
    for (const Case& c : cases) {
        TestImage src(c.srcW, 1, MEMIMG_FORMAT_XRGB32), dst(kDestW, 1, MEMIMG_FORMAT_XRGB32);
        for (int x = 0; x < c.srcW; ++x) src.Set(x, 0, static_cast<uint32_t>(x + 1));
        // Mode, parameter 255, brightness 0xFFFFFF and a draw area starting at areaLeft.
        State(c.mode, 255, 0xFFFFFF, {c.areaLeft, 0, kDestW, 1});
        DrawMemImgStretch(ctx_, &dst.view, &src.view, &c.rect, 0);
        const bool mirrored = c.rect.left > c.rect.right;
        const int l = std::min(c.rect.left, c.rect.right), r = std::max(c.rect.left, c.rect.right);
        // The same 16.16 ratio: 1000 columns over 2999 give (2999 << 16) / 1000 = 196542, above
        // 0x10000, so no step-back.
        const uint32_t ratio = static_cast<uint32_t>((r - l) << 16) / static_cast<uint32_t>(c.srcW);
        // The first visible column is the largest of the rect's left, the area's left and 0;
        // RefIndex gets it relative to l.
        const int cl = std::max<int>({l, c.areaLeft, 0}), cr = std::min(r, kDestW);
        for (int dx = 0; dx < kDestW; ++dx) {
            uint32_t want = 0;
            if (dx >= cl && dx < cr) {
                // The clamp comes before the flip, so a clamped index shows source column 0 when
                // mirrored.
                int sx = std::min(RefIndex(dx - l, cl - l, ratio, c.mode == 0), c.srcW - 1);
                if (mirrored) sx = c.srcW - 1 - sx;
                want = static_cast<uint32_t>(sx + 1);
            }
            // ASSERT stops a case at its first mismatch, reporting the case and column.
            ASSERT_EQ(dst.Get(dx, 0), want) << "source " << c.srcW << " rect " << c.rect.left << ".."
                                            << c.rect.right << " mode " << c.mode << " at " << dx;
        }
    }
}

TEST_F(StretchTest, RowsAndBlendGraphFollowTheSource) {
    TestImage src(8, 2, MEMIMG_FORMAT_XRGB32), dst(8, 5, MEMIMG_FORMAT_XRGB32),
        graph(8, 2, MEMIMG_FORMAT_MASK8);
    for (int x = 0; x < 8; ++x) {
        src.Set(x, 0, 200);
        src.Set(x, 1, 100);
        graph.Set(x, 0, x == 7 ? 255 : 0);
    }
    State(0, 255, 0xFFFFFF, {0, 0, 8, 5});
    RECT rect = {0, 0, 8, 5};
    // Five rows from two: ratio (5 << 16) / 2 = 163840, so row 2 maps to 131072 / 163840 = 0 and
    // row 3 to 196608 / 163840 = 1.
    DrawMemImgStretch(ctx_, &dst.view, &src.view, &rect, 0);
    EXPECT_EQ(dst.Get(0, 2), 200u);
    EXPECT_EQ(dst.Get(0, 3), 100u);
    // Mirrored with a blend graph that is opaque only under source column 7.
    Border(128, 0);
    // The graph is read at the source column each position shows, so only destination column 0,
    // showing column 7 when mirrored, takes any source.
    ctx_.BlendGraph = &graph.view;
    dst.Fill(0);
    rect = {8, 0, 0, 1};
    DrawMemImgStretch(ctx_, &dst.view, &src.view, &rect, 0);
    EXPECT_EQ(dst.Get(0, 0), 199u);  // source column 7, opacity 255 (a weight of 255 over 256)
    EXPECT_EQ(dst.Get(1, 0), 0u);
}

TEST_F(StretchTest, RefusesOutOfRangeSizes) {
    TestImage src(4, 4, MEMIMG_FORMAT_XRGB32), dst(8, 8, MEMIMG_FORMAT_XRGB32),
        src16(4, 4, MEMIMG_FORMAT_RGB565);
    src.Fill(5);
    State(0, 255, 0xFFFFFF, {0, 0, 8, 8});
    const RECT huge = {0, 0, 40000, 8}, ok = {0, 0, 8, 8};
    // Neither the 40000-wide rect nor the 16-bit source onto the 32-bit destination may write; the
    // last, valid draw shows a good call still fills (7, 7).
    DrawMemImgStretch(ctx_, &dst.view, &src.view, &huge, 0);
    DrawMemImgStretch(ctx_, &dst.view, &src16.view, &ok, 0);
    EXPECT_EQ(dst.Get(0, 0), 0u);
    DrawMemImgStretch(ctx_, &dst.view, &src.view, &ok, 0);
    EXPECT_EQ(dst.Get(7, 7), 5u);
}

// EachVectorForm selects each form in SetUp and restores the best one in TearDown.
class StretchDiffTest : public EachVectorForm<DrawContextTest> {
protected:
    // Every loop of the stretched draw against the scalar reference, on
    // random sources, rectangles (mirrored too) and draw areas, onto a
    // destination dw pixels wide.
    void CompareEveryVariant(uint32_t seed, int dw, int maxSourceWidth) {
        std::mt19937 rng(seed);
        constexpr int dh = 12;
        const int modes[] = {0, 1, 2, 3, 4, 7, 10, 11};
        const int params[] = {0, 1, 128, 200, 255};
        for (const SourceKind& kind : kSourceKinds) {
            for (int mode : modes) {
                for (int p : params) {
                    for (int variant = 0; variant < 12; ++variant) {
                        // Bit 0 picks white brightness, bit 1 a blend graph, and (variant >> 2) %
                        // 3 gives keying 0, 1 or 2 for variants 0-3, 4-7 and 8-11.
                        const bool white = variant & 1, graph = variant & 2;
                        const int trans = (variant >> 2) % 3;
                        const int sw = 1 + static_cast<int>(rng() % maxSourceWidth),
                                  sh = 1 + static_cast<int>(rng() % 6);
                        auto src = MakeSource(kind, sw, sh, rng);
                        auto dst = MakeDest(kind.format, dw, dh, rng);
                        // The graph is sometimes one column wider than the source; it is read at
                        // source coordinates only.
                        auto gr = MakeGraph(sw + static_cast<int>(rng() % 2), sh, rng);
                        Border(static_cast<int>(rng() % 256), static_cast<int>(rng() % 256));
                        // Edges fall in -3 to dw + 2 across and -2 to 13 down, so rects may be
                        // empty, mirrored or past any side.
                        RECT rect = {
                            static_cast<LONG>(rng() % (dw + 6)) - 3, static_cast<LONG>(rng() % 16) - 2,
                            static_cast<LONG>(rng() % (dw + 6)) - 3, static_cast<LONG>(rng() % 16) - 2};
                        // The area ends between dw - 4 and dw + 1 and between rows 9 and 13, so it
                        // can reach past the destination.
                        const RECT area = {static_cast<LONG>(rng() % 4), static_cast<LONG>(rng() % 3),
                                           dw - 4 + static_cast<LONG>(rng() % 6),
                                           9 + static_cast<LONG>(rng() % 5)};
                        // OR-ing in 0x0100 keeps a random brightness nonzero.
                        const uint32_t bright = white ? 0xFFFFFF : (rng() & 0xFFFFFF) | 0x0100;
                        State(mode, p, bright, area);

                        // expected starts as a copy of the destination, so pixels the reference
                        // skips must stay unchanged.
                        auto expected = MakeDest(kind.format, dw, dh, rng);
                        for (int y = 0; y < dh; ++y)
                            for (int x = 0; x < dw; ++x) expected->Set(x, y, dst->Get(x, y));
                        const bool mx = rect.left > rect.right, my = rect.top > rect.bottom;
                        const int l = std::min(rect.left, rect.right), r = std::max(rect.left, rect.right);
                        const int t = std::min(rect.top, rect.bottom), b = std::max(rect.top, rect.bottom);
                        const int eff = RefEffectiveMode(mode, p);
                        const bool oneToOne = r - l == sw && b - t == sh && !mx && !my;
                        const bool plain = white && !graph && !kind.alpha;
                        // Tight stepping is expected only with white brightness, no graph and no
                        // source alpha, in effective mode 0 or in mode 3 at parameter 255.
                        const bool tight = plain && (eff == 0 || (eff == 3 && p == 255));
                        Reference::Settings s{
                            kind.format == MEMIMG_FORMAT_XRGB32,
                            eff,
                            p,
                            bright,
                            graph,
                            kind.alpha,
                            trans != 0,
                            oneToOne ? Reference::Context::Unscaled : Reference::Context::Stretched,
                            false};
                        // Empty rects and negative effective modes leave expected as the untouched
                        // copy.
                        if (r > l && b > t && eff >= 0) {
                            const uint32_t rx = static_cast<uint32_t>((r - l) << 16) / sw,
                                           ry = static_cast<uint32_t>((b - t) << 16) / sh;
                            const int cl = std::max({l, static_cast<int>(area.left), 0}),
                                      ct = std::max({t, static_cast<int>(area.top), 0});
                            const int cr = std::min({r, static_cast<int>(area.right), dw}),
                                      cb = std::min({b, static_cast<int>(area.bottom), dh});
                            for (int dy = ct; dy < cb; ++dy) {
                                for (int dx = cl; dx < cr; ++dx) {
                                    // Positions count from the unclipped edge so clipping does not
                                    // shift the source grid; mirroring flips afterwards.
                                    int sx = oneToOne ? dx - l : RefIndex(dx - l, cl - l, rx, tight);
                                    int sy = oneToOne ? dy - t : RefIndex(dy - t, ct - t, ry, tight);
                                    if (mx) sx = sw - 1 - sx;
                                    if (my) sy = sh - 1 - sy;
                                    const RefTexel tx = ReadRefTexel(*src, sx, sy);
                                    // Reference::Pixel yields no value where the pixel must stay
                                    // as it was.
                                    auto v = Reference::Pixel(
                                        s, tx.raw, tx.key, src->base.TransColor, tx.alpha,
                                        graph ? ctx_.BlendGraphBorder->Opacity[gr->Get(sx, sy)] : 0,
                                        dst->Get(dx, dy));
                                    if (v) expected->Set(dx, dy, *v);
                                }
                            }
                        }
                        // Attached only after the reference pass, which reads gr directly.
                        ctx_.BlendGraph = graph ? &gr->view : nullptr;
                        DrawMemImgStretch(ctx_, &dst->view, &src->view, &rect, trans);
                        for (int y = 0; y < dh; ++y)
                            for (int x = 0; x < dw; ++x)
                                ASSERT_EQ(dst->Get(x, y), expected->Get(x, y))
                                    << kind.name << " mode " << mode << " p " << p << " white " << white
                                    << " graph " << graph << " trans " << trans << " rect " << rect.left
                                    << "," << rect.top << "," << rect.right << "," << rect.bottom << " at "
                                    << x << "," << y;
                    }
                }
            }
        }
    }
};

// Seed 11, a 20-pixel destination, sources up to 9 wide.
TEST_P(StretchDiffTest, EveryVariantMatchesReference) { CompareEveryVariant(11, 20, 9); }

// Rows of many whole vectors, enlarged and reduced.
TEST_P(StretchDiffTest, WideVariantsMatchReference) { CompareEveryVariant(12, 150, 120); }

// Instantiates Scalar, SSE2 and AVX2 through the macro in vector_forms.h.
INSTANTIATE_FOR_EACH_VECTOR_FORM(StretchDiffTest);

}  // namespace
