#include <gtest/gtest.h>

#include "draw_fixtures.h"
#include "pixel_helpers.h"
#include "softrender/draw/memimg_draw.h"
#include "vector_forms.h"

namespace {

class BlitTest : public DrawContextTest {};

// Sizes of the random draws of one differential run.
struct DrawSizes {
    int minWidth, widthSpan, minHeight, heightSpan;  // of the source
    int destWidth, destHeight;
    int variants;  // per source kind, mode and parameter; run code from half of them
};

class BlitDiffTest : public EachVectorForm<DrawContextTest> {
protected:
    // Every loop of the unscaled draw against the scalar reference: each
    // source kind, mode, special parameter, brightness, blend graph,
    // transparency flag, and the run-code loops, on random images placed
    // across the edges. Returns the number of draws compared.
    int CompareEveryVariant(uint32_t seed, const DrawSizes& z) {
        std::mt19937 rng(seed);
        const int modes[] = {0, 1, 2, 3, 4, 5, 10, 11, 12, -1};
        const int params[] = {0, 1, 77, 128, 200, 254, 255};
        const int dw = z.destWidth, dh = z.destHeight;
        int compared = 0;
        for (const SourceKind& kind : kSourceKinds) {
            for (int mode : modes) {
                for (int p : params) {
                    for (int variant = 0; variant < z.variants; ++variant) {
                        const bool white = variant & 1, graph = variant & 2,
                                   runCode = variant >= z.variants / 2;
                        const int trans = (variant >> 2) % 3;
                        const int sw = z.minWidth + static_cast<int>(rng() % z.widthSpan);
                        const int sh = z.minHeight + static_cast<int>(rng() % z.heightSpan);
                        auto src = MakeSource(kind, sw, sh, rng);
                        auto dst = MakeDest(kind.format, dw, dh, rng);
                        auto gr = MakeGraph(sw + static_cast<int>(rng() % 3),
                                            sh + static_cast<int>(rng() % 2), rng);
                        Border(static_cast<int>(rng() % 256), static_cast<int>(rng() % 256));
                        std::vector<uint8_t> code;
                        if (runCode) {
                            code = ReferenceRunCode(*src);
                            code.resize(static_cast<size_t>(sw + 5) * sh, 0xEE);
                            src->base.RunCode = code.data();
                            src->base.RunCodeValid = 1;
                        }
                        // Unclipped half the time so the run-code loops run; the draw
                        // area sometimes reaches past the destination.
                        int x = static_cast<int>(rng() % (dw + 6)) - 8,
                            y = static_cast<int>(rng() % (dh + 4)) - 4;
                        RECT area = {static_cast<LONG>(rng() % 5), static_cast<LONG>(rng() % 3),
                                     dw - 4 + static_cast<LONG>(rng() % 10),
                                     dh - 2 + static_cast<LONG>(rng() % 5)};
                        if (rng() % 2) {
                            x = 2;
                            y = 1;
                            area = {0, 0, dw, dh};
                        }
                        const uint32_t bright = white ? 0xFFFFFF : (rng() & 0xFFFFFF) | 0x010000;
                        State(mode, p, bright, area);
                        auto expected = MakeDest(kind.format, dw, dh, rng);
                        for (int yy = 0; yy < dh; ++yy)
                            for (int xx = 0; xx < dw; ++xx) expected->Set(xx, yy, dst->Get(xx, yy));

                        const RECT clip = {std::max<LONG>(area.left, x), std::max<LONG>(area.top, y),
                                           std::min<LONG>({area.right, dw, x + sw}),
                                           std::min<LONG>({area.bottom, dh, y + sh})};
                        const bool unclipped =
                            clip.left == x && clip.top == y && clip.right == x + sw && clip.bottom == y + sh;
                        const int eff = RefEffectiveMode(mode, p);
                        Reference::Settings s{kind.format == MEMIMG_FORMAT_XRGB32,
                                              eff,
                                              p,
                                              bright,
                                              graph,
                                              kind.alpha,
                                              trans != 0,
                                              Reference::Context::Unscaled,
                                              runCode && trans == 1 && unclipped};
                        const std::vector<int> kinds = runCode ? RunKinds(code, sw, sh) : std::vector<int>();
                        for (int dy = clip.top; eff >= 0 && dy < clip.bottom; ++dy) {
                            for (int dx = clip.left; dx < clip.right; ++dx) {
                                const int sx = dx - x, sy = dy - y;
                                const RefTexel t = ReadRefTexel(*src, sx, sy);
                                const int runKind = s.runCode ? kinds[static_cast<size_t>(sy) * sw + sx] : 1;
                                auto v = Reference::Pixel(
                                    s, t.raw, t.key, src->base.TransColor, t.alpha,
                                    graph ? ctx_.BlendGraphBorder->Opacity[gr->Get(sx, sy)] : 0,
                                    dst->Get(dx, dy), runKind);
                                if (v) expected->Set(dx, dy, *v);
                            }
                        }
                        ctx_.BlendGraph = graph ? &gr->view : nullptr;
                        BlitMemImgAt(ctx_, &dst->view, &src->view, x, y, trans);
                        for (int yy = 0; yy < dh; ++yy) {
                            for (int xx = 0; xx < dw; ++xx) {
                                EXPECT_EQ(dst->Get(xx, yy), expected->Get(xx, yy))
                                    << kind.name << " mode " << mode << " p " << p << " white " << white
                                    << " graph " << graph << " trans " << trans << " runCode " << s.runCode
                                    << " at " << xx << "," << yy;
                                if (HasFailure()) return compared;
                            }
                        }
                        ++compared;
                    }
                }
            }
        }
        return compared;
    }
};

TEST_P(BlitDiffTest, EveryVariantMatchesReference) {
    EXPECT_GT(CompareEveryVariant(7, {5, 15, 1, 5, 24, 10, 24}), 10000);
}

// Rows long enough for many whole vectors, runs of every length up to 64
// and neighbouring runs of one kind.
TEST_P(BlitDiffTest, WideVariantsMatchReference) {
    EXPECT_GT(CompareEveryVariant(8, {40, 110, 1, 3, 160, 5, 24}), 8000);
}

INSTANTIATE_FOR_EVERY_BLIT_FORM(BlitDiffTest);

TEST_F(BlitTest, ClipsToDrawArea) {
    std::mt19937 rng(1);
    TestImage src(4, 3, MEMIMG_FORMAT_XRGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) src.Set(x, y, Px32(x, y, 9, 0));
    struct Case {
        int x, y;
        RECT area;
        int firstDx, firstDy, firstSx, firstSy, count;
    };
    const Case cases[] = {
        {-2, 1, {0, 0, 10, 10}, 0, 1, 2, 0, 6}, {9, 9, {0, 0, 10, 10}, 9, 9, 0, 0, 1},
        {10, 0, {0, 0, 10, 10}, 0, 0, 0, 0, 0}, {-4, 0, {0, 0, 10, 10}, 0, 0, 0, 0, 0},
        {6, -1, {1, 0, 9, 6}, 6, 0, 0, 1, 6},
    };
    for (const Case& c : cases) {
        TestImage dst(10, 10, MEMIMG_FORMAT_XRGB32);
        dst.Fill(0xDEADBEEF);
        State(0, 255, 0xFFFFFF, c.area);
        BlitMemImgAt(ctx_, &dst.view, &src.view, c.x, c.y, 0);
        int count = 0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) count += dst.Get(x, y) != 0xDEADBEEF;
        EXPECT_EQ(count, c.count) << c.x << "," << c.y;
        if (c.count) {
            EXPECT_EQ(dst.Get(c.firstDx, c.firstDy), Px32(c.firstSx, c.firstSy, 9, 0));
        }
    }
}

TEST_F(BlitTest, RefusesWhatItCannotDraw) {
    TestImage src(4, 4, MEMIMG_FORMAT_XRGB32), src16(4, 4, MEMIMG_FORMAT_RGB565),
        mask(4, 4, MEMIMG_FORMAT_MASK8);
    TestImage palDst(8, 8, MEMIMG_FORMAT_XRGB32, true), alphaDst(8, 8, MEMIMG_FORMAT_XRGB32, false, true);
    TestImage dst(8, 8, MEMIMG_FORMAT_XRGB32), smallGraph(3, 4, MEMIMG_FORMAT_MASK8);
    src.Fill(0x11223344);
    State(0, 255, 0xFFFFFF, {0, 0, 8, 8});
    BlitMemImgAt(ctx_, &dst.view, &src16.view, 0, 0, 0);
    BlitMemImgAt(ctx_, &palDst.view, &src.view, 0, 0, 0);
    BlitMemImgAt(ctx_, &alphaDst.view, &src.view, 0, 0, 0);
    ctx_.BlendGraph = &smallGraph.view;  // smaller than the source
    BlitMemImgAt(ctx_, &dst.view, &src.view, 0, 0, 0);
    ctx_.BlendGraph = nullptr;
    BlitMemImgAt(ctx_, &mask.view, &mask.view, 0, 0, 0);
    State(7, 255, 0xFFFFFF, {0, 0, 8, 8});
    BlitMemImgAt(ctx_, &dst.view, &src.view, 0, 0, 0);
    for (TestImage* img : {std::addressof(dst), std::addressof(palDst), std::addressof(alphaDst)})
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(img->Get(x, y), 0u);
    // A parameter outside 0..255 in the context reads no
    // table row outside the tables: it counts as its nearest end.
    State(1, -5, 0xFFFFFF, {0, 0, 8, 8});
    BlitMemImgAt(ctx_, &dst.view, &src.view, 0, 0, 0);
    EXPECT_EQ(dst.Get(0, 0), 0u);
    State(1, 1000, 0xFFFFFF, {0, 0, 8, 8});
    BlitMemImgAt(ctx_, &dst.view, &src.view, 0, 0, 0);
    EXPECT_EQ(dst.Get(0, 0), 0x11223344u);
    dst.Fill(0);
    // A draw area beyond the destination is held to the destination.
    State(0, 255, 0xFFFFFF, {-100, -100, 1000, 1000});
    BlitMemImgAt(ctx_, &dst.view, &src.view, 6, 6, 0);
    EXPECT_EQ(dst.Get(7, 7), 0x11223344u);
}

// A 16-bit key that does not fit in 16 bits matches no pixel, in the
// vector loops as in the scalar ones.
TEST_F(BlitTest, WideSixteenBitKeyMatchesNothing) {
    TestImage src(11, 1, MEMIMG_FORMAT_RGB565), dst(11, 1, MEMIMG_FORMAT_RGB565);
    src.base.TransColor = 0x1F81F;
    src.Fill(0xF81F);
    State(0, 255, 0xFFFFFF, {0, 0, 11, 1});
    BlitMemImgAt(ctx_, &dst.view, &src.view, 0, 0, 1);
    for (int x = 0; x < 11; ++x) EXPECT_EQ(dst.Get(x, 0), 0xF81Fu) << x;
}

// A 5 x 2 image of the transparent colour whose run code, which does not
// describe it, says: first row opaque, second row transparent.
struct MisCodedImage {
    explicit MisCodedImage(int format) : image(5, 2, format) {
        image.base.TransColor = 7;
        image.Fill(7);
        code.resize(20);
        image.base.RunCode = code.data();
        image.base.RunCodeValid = 1;
    }
    TestImage image;
    std::vector<uint8_t> code = {0x44, 0xC0, 0x04, 0xC0};
};

// The run code of a view covers the whole image: a view of part of it must
// not walk it. (16-bit sources walk it in every form.)
TEST_F(BlitTest, PartialViewIgnoresRunCode) {
    MisCodedImage coded(MEMIMG_FORMAT_RGB565);
    TestImage& src = coded.image;
    TestImage dst(5, 2, MEMIMG_FORMAT_RGB565);
    State(0, 255, 0xFFFFFF, {0, 0, 5, 2});
    BlitMemImgAt(ctx_, &dst.view, &src.view, 0, 0, 1);
    EXPECT_EQ(dst.Get(4, 0), 7u);  // the run code says opaque
    EXPECT_EQ(dst.Get(0, 1), 0u);  // and transparent
    MEMIMG part = src.view;
    part.Width = 4;
    dst.Fill(0);
    BlitMemImgAt(ctx_, &dst.view, &part, 0, 0, 1);
    EXPECT_EQ(dst.Get(0, 0), 0u);  // per-pixel loop: the key is skipped
}

// 32-bit sources: the scalar form walks the run code; the vector forms class
// the texels themselves, which is the same wherever the run code describes
// the image (the differential tests); here it does not, to show which decides.
class BlitRunCodeFormTest : public EachVectorForm<DrawContextTest> {};

TEST_P(BlitRunCodeFormTest, WhoClassesTheTexels) {
    MisCodedImage coded(MEMIMG_FORMAT_XRGB32);
    TestImage dst(5, 2, MEMIMG_FORMAT_XRGB32);
    State(0, 255, 0xFFFFFF, {0, 0, 5, 2});
    BlitMemImgAt(ctx_, &dst.view, &coded.image.view, 0, 0, 1);
    const bool walked = GetParam() == PixelVectorForm::Scalar;
    EXPECT_EQ(dst.Get(4, 0), walked ? 7u : 0u);
    EXPECT_EQ(dst.Get(0, 1), 0u);
}

INSTANTIATE_FOR_EVERY_BLIT_FORM(BlitRunCodeFormTest);

}  // namespace
