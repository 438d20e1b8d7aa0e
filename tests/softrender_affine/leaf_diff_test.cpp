// Every leaf of both affine drawers against the scalar reference, on random
// images, texels, destinations, parameters and brightness.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "softrender/vector_forms.h"
#include "softrender_affine/affine_images.h"
#include "softrender_affine/affine_reference.h"

namespace {

// Modes handed to AffineContext; the reference treats modes 1 to 3 with parameter 0 as drawing
// nothing, and mode 1 with parameter 255 as mode 0.
constexpr int kModes[] = {0, 1, 2, 3, 4, 10, 11};

// One combination of pixel depth, source kind, blend graph, brightness, transparency and mode.
struct Combo {
    bool depth16, palette, alpha, graph, white, trans;
    int mode;
    std::string Name() const {
        char text[96];
        std::snprintf(text, sizeof text, "%s %s%s mode %d graph %d white %d trans %d",
                      depth16 ? "16-bit" : "32-bit", palette ? "palette" : "direct", alpha ? "+alpha" : "",
                      mode, graph, white, trans);
        return text;
    }
};

// A random source of the combination, with alphas of 0 and 255 frequent and
// the transparent colour present several times.
struct Scene {
    std::unique_ptr<TestImage> src, graph, dst;
    RefState st;
    MemImgDrawContext ctx;
    // Kept in the scene because ctx.BlendGraphBorder holds its address; that is why copying is
    // deleted.
    BlendGraphBorderTable border{};  // the context points at it

    // wide: a source and destination whose rows hold many whole vectors.
    Scene(const Scene&) = delete;  // the context points into the scene
    Scene& operator=(const Scene&) = delete;
    // Narrow sources are 3 to 9 pixels wide and wide ones 24 to 73; heights are 3 to 8, and the
    // destination is 18 × 15, or 100 × 15 when wide.
    Scene(const Combo& c, std::mt19937& rng, bool wide = false) {
        const int format = c.depth16 ? MEMIMG_FORMAT_RGB565 : MEMIMG_FORMAT_XRGB32;
        const int w = wide ? 24 + int(rng() % 50) : 3 + int(rng() % 7), h = 3 + int(rng() % 6);
        src = std::make_unique<TestImage>(w, h, format, c.palette, c.alpha);
        src->fillRandom(rng);
        if (c.alpha) {
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const uint8_t pick[4] = {0, 255, uint8_t(rng()), uint8_t(rng())};
                    // The alpha byte sits at offset 2 of a 16-bit texel and offset 3 of a 32-bit
                    // one; half the picks are exactly 0 or 255.
                    src->at(x, y)[c.depth16 ? 2 : 3] = pick[rng() % 4];
                }
            }
        }
        const int tx = int(rng() % w), ty = int(rng() % h);
        // The key is copied from a random source pixel so it really occurs: a palette index byte,
        // or the pixel value masked to 16 bits at 16-bit depth.
        uint32_t key = c.palette ? src->at(tx, ty)[0] : src->get(tx, ty);
        if (c.depth16 && !c.palette) key &= 0xFFFF;
        src->base.TransColor = key;
        // Three more random pixels get the key; they may coincide with each other or with the
        // first.
        for (int i = 0; i < 3; ++i) {
            const int x = int(rng() % w), y = int(rng() % h);
            if (c.palette)
                src->at(x, y)[0] = uint8_t(key);
            else
                std::memcpy(src->at(x, y), &key, c.depth16 ? 2 : 4);
        }
        if (c.graph) {
            // The graph may be one pixel wider or taller than the source.
            graph = std::make_unique<TestImage>(w + int(rng() % 2), h + int(rng() % 2), MEMIMG_FORMAT_MASK8);
            graph->fillRandom(rng);
        }
        dst = std::make_unique<TestImage>(wide ? 100 : 18, 15, format);
        dst->fillRandom(rng);

        static const int kParams[] = {0, 1, 127, 128, 254, 255};
        // One draw in three takes an edge parameter from kParams; the rest take any value 0..255.
        const int p = rng() % 3 == 0 ? kParams[rng() % 6] : int(rng() % 256);
        uint32_t bright = 0xFFFFFF;
        if (!c.white) {
            // Non-white brightness is never 0xFFFFFF; the 0x80FF00 form keeps red at 0x80, so it
            // stays non-white.
            do bright = rng() & 0xFFFFFF;
            while (bright == 0xFFFFFF);
            if (rng() % 4 == 0) bright = 0x80FF00 | (rng() & 0xFF);  // some bytes of 255
        }
        ctx = AffineContext(c.mode, p, bright, dst->width(), dst->height());
        if (c.graph) {
            ctx.BlendGraph = &*graph;
            border = BuildBlendGraphBorderTable(int(rng() % 256), int(rng() % 256));
            ctx.BlendGraphBorder = &border;
        }

        st.depth16 = c.depth16;
        // The reference gets mode 0 for mode 1 with parameter 255, and the drawer must match it
        // pixel for pixel.
        st.mode = c.mode == 1 && p == 255 ? 0 : c.mode;
        st.p = p;
        st.bright = bright;
        st.graph = c.graph;
        st.alpha = c.alpha;
        st.trans = c.trans;
        st.transColor = key;
    }

    // In these cases Check expects every destination pixel to keep its old value.
    bool DrawsNothing() const { return (st.mode == 1 || st.mode == 2 || st.mode == 3) && st.p == 0; }

    // Builds the reference input for a texel: the index and its palette entry for palette sources,
    // otherwise the raw pixel serving as key too; alpha comes from its separate byte or the top
    // byte, and graph opacity is looked up in the border table.
    RefTexel Texel(int tu, int tv) {
        RefTexel t;
        const bool d16 = st.depth16;
        if (src->base.UsePalette) {
            t.key = src->at(tu, tv)[0];
            std::memcpy(&t.raw, src->base.Palette + t.key * (d16 ? 2 : 4), d16 ? 2 : 4);
        } else {
            t.raw = src->get(tu, tv);
            if (d16) t.raw &= 0xFFFF;
            t.key = t.raw;
            if (st.alpha) t.a = d16 ? src->at(tu, tv)[2] : int(t.raw >> 24);
        }
        if (st.graph) t.g = ctx.BlendGraphBorder->Opacity[graph->at(tu, tv)[0]];
        return t;
    }

    // Checks every destination pixel: drawn(x, y, &tu, &tv) says whether the
    // drawer visits the pixel and which texel it samples there.
    template <class Visits>
    void Check(const std::vector<uint8_t>& before, Visits drawn, const std::string& what) {
        // Rebuilds the image as it was before drawing, so old pixels can be read with get.
        TestImage old(dst->width(), dst->height(), dst->base.ImageFormat);
        std::memcpy(old.base.Pixels, before.data(), before.size());
        for (int y = 0; y < dst->height(); ++y) {
            for (int x = 0; x < dst->width(); ++x) {
                const uint32_t d = old.get(x, y);
                uint32_t expected = d;
                int tu, tv;
                if (!DrawsNothing() && drawn(x, y, &tu, &tv)) {
                    // An empty reference result means the pixel keeps its old value.
                    expected = RefPixel(st, Texel(tu, tv), d).value_or(d);
                }
                ASSERT_EQ(dst->get(x, y), expected)
                    << what << " at " << x << "," << y << " d=" << std::hex << d;
            }
        }
    }
};

// Each test below runs once for each vector form.
class AffineLeaves : public EachVectorForm<::testing::Test> {};
INSTANTIATE_FOR_EACH_VECTOR_FORM(AffineLeaves);

// 2 depths × 3 source kinds × 7 modes × 2 × 2 × 2 flags gives the 336 combinations checked below.
std::vector<Combo> AllTexturedCombos() {
    std::vector<Combo> combos;
    for (int d16 = 0; d16 < 2; ++d16)
        for (int kind = 0; kind < 3; ++kind)  // palette, direct, direct with alpha
            for (int mode : kModes)
                for (int graph = 0; graph < 2; ++graph)
                    for (int white = 0; white < 2; ++white)
                        for (int trans = 0; trans < 2; ++trans)
                            combos.push_back(
                                {d16 != 0, kind == 0, kind == 2, graph != 0, white != 0, trans != 0, mode});
    return combos;
}

TEST_P(AffineLeaves, TriangleMatchesReference) {
    std::mt19937 rng(20261214);
    const auto combos = AllTexturedCombos();
    EXPECT_EQ(combos.size(), 336u);
    for (const Combo& c : combos) {
        for (int trial = 0; trial < 12; ++trial) {
            Scene s(c, rng);
            const int w = s.src->width(), h = s.src->height();
            // Texel = pixel - (ox, oy) over a triangle reaching past the source.
            const int ox = int(rng() % 9) - 3, oy = int(rng() % 7) - 3;
            MemImgTriangle t{};
            for (auto& corner : t.Corners) {
                const int cu = int(rng() % (w + 9)) - 4, cv = int(rng() % (h + 9)) - 4;
                corner = {ox + cu, oy + cv, cu, cv};
            }
            const auto before = s.dst->bytes();
            // The colour is 0 here; it is used only for the flat draw with a null source.
            DrawMemImgTriangle(s.ctx, &*s.dst, &*s.src, &t, c.trans, 0);
            s.Check(
                before,
                [&](int x, int y, int* tu, int* tv) {
                    *tu = x - ox, *tv = y - oy;
                    return ReferenceInside(t, x, y) && *tu >= 0 && *tu < w && *tv >= 0 && *tv < h;
                },
                c.Name() + " triangle trial " + std::to_string(trial));
            // The first fatal failure ends the test instead of flooding the log.
            if (HasFatalFailure()) return;
        }
    }
}

// Angle 0 and scale 1: pixel (x + i, y + j) shows texel (W / 2 + i, H / 2 + j).
// The same picture drawn as a quadrilateral must be identical, byte for byte.
TEST_P(AffineLeaves, RotateMatchesReferenceAndQuad) {
    std::mt19937 rng(77);
    for (const Combo& c : AllTexturedCombos()) {
        for (int trial = 0; trial < 12; ++trial) {
            Scene s(c, rng);
            const int w = s.src->width(), h = s.src->height();
            const int cx = int(rng() % 24) - 3, cy = int(rng() % 21) - 3;
            const auto before = s.dst->bytes();
            // With angle 0 and scale 1, pixel cx shows texel w >> 1; for w = 5 that is texel 2.
            DrawMemImgRotate(s.ctx, &*s.dst, &*s.src, cx, cy, 0.0f, 1.0f, c.trans, 0);
            s.Check(
                before,
                [&](int x, int y, int* tu, int* tv) {
                    *tu = x - cx + (w >> 1), *tv = y - cy + (h >> 1);
                    return *tu >= 0 && *tu < w && *tv >= 0 && *tv < h;
                },
                c.Name() + " rotate trial " + std::to_string(trial));
            if (HasFatalFailure()) return;

            const auto rotated = s.dst->bytes();
            std::memcpy(s.dst->base.Pixels, before.data(), before.size());
            const int x0 = cx - (w >> 1), y0 = cy - (h >> 1);
            // Corners in the order top-left, top-right, bottom-left, bottom-right, spanning
            // exactly w × h pixels at the same position as the rotated draw.
            const int corners[8] = {x0, y0, x0 + w, y0, x0, y0 + h, x0 + w, y0 + h};
            DrawMemImgQuad(s.ctx, &*s.dst, &*s.src, corners, c.trans);
            // The whole destination must match, including pixels neither draw touched.
            ASSERT_EQ(s.dst->bytes(), rotated) << c.Name() << " quad against rotate, trial " << trial;
        }
    }
}

// Long rows: the triangle and the unrotated draw over sources of many whole
// vectors, which the vector forms take in chunks.
TEST_P(AffineLeaves, WideRowsMatchReference) {
    std::mt19937 rng(31);
    for (const Combo& c : AllTexturedCombos()) {
        for (int trial = 0; trial < 2; ++trial) {
            Scene s(c, rng, true);
            const int w = s.src->width(), h = s.src->height();
            const int ox = int(rng() % 30) - 4, oy = int(rng() % 9) - 3;
            MemImgTriangle t{};
            // The corners reach past the source on the left, right and bottom, so the middle rows
            // span the whole source width.
            t.Corners[0] = {ox - 2, oy - 1, -2, -1};
            t.Corners[1] = {ox + w + 3, oy + 1, w + 3, 1};
            const int bottomU = int(rng() % w);
            t.Corners[2] = {ox + bottomU, oy + h + 2, bottomU, h + 2};
            auto before = s.dst->bytes();
            DrawMemImgTriangle(s.ctx, &*s.dst, &*s.src, &t, c.trans, 0);
            s.Check(
                before,
                [&](int x, int y, int* tu, int* tv) {
                    *tu = x - ox, *tv = y - oy;
                    return ReferenceInside(t, x, y) && *tu >= 0 && *tu < w && *tv >= 0 && *tv < h;
                },
                c.Name() + " wide triangle trial " + std::to_string(trial));
            if (HasFatalFailure()) return;
            // cx from −5 to 104 lets the picture hang past either side of the 100-pixel
            // destination.
            const int cx = int(rng() % 110) - 5, cy = int(rng() % 21) - 3;
            before = s.dst->bytes();
            DrawMemImgRotate(s.ctx, &*s.dst, &*s.src, cx, cy, 0.0f, 1.0f, c.trans, 0);
            s.Check(
                before,
                [&](int x, int y, int* tu, int* tv) {
                    *tu = x - cx + (w >> 1), *tv = y - cy + (h >> 1);
                    return *tu >= 0 && *tu < w && *tv >= 0 && *tv < h;
                },
                c.Name() + " wide rotate trial " + std::to_string(trial));
            if (HasFatalFailure()) return;
        }
    }
}

TEST_P(AffineLeaves, FlatColourMatchesReference) {
    std::mt19937 rng(99);
    for (int d16 = 0; d16 < 2; ++d16) {
        for (int mode : kModes) {
            for (int trial = 0; trial < 40; ++trial) {
                // Graph, transparency and source kind do not reach the flat leaves.
                Combo c{d16 != 0, false, false, false, trial % 2 == 0, trial % 3 == 0, mode};
                Scene s(c, rng);
                uint32_t colour = rng();
                // At 16-bit depth three trials in four pass a 16-bit colour; the rest pass all 32
                // bits.
                if (d16 && trial % 4) colour &= 0xFFFF;
                s.st.flat = true;
                s.st.alpha = s.st.graph = s.st.trans = false;
                // Converts the colour for the depth and brightness into the value the reference
                // blends.
                const uint32_t prepared = RefPrepareFlat(colour, c.depth16, s.st.bright);
                MemImgTriangle t{};
                for (auto& corner : t.Corners) corner = {int(rng() % 26) - 4, int(rng() % 23) - 4, 0, 0};
                const auto before = s.dst->bytes();
                TestImage graph(20, 20, MEMIMG_FORMAT_MASK8);
                // Every fifth trial sets a blend graph that the reference never sees, so the flat
                // leaves must ignore it.
                s.ctx.BlendGraph = trial % 5 == 0 ? &graph : nullptr;
                DrawMemImgTriangle(s.ctx, &*s.dst, nullptr, &t, c.trans, colour);
                TestImage old(s.dst->width(), s.dst->height(), s.dst->base.ImageFormat);
                std::memcpy(old.base.Pixels, before.data(), before.size());
                for (int y = 0; y < s.dst->height(); ++y) {
                    for (int x = 0; x < s.dst->width(); ++x) {
                        const uint32_t d = old.get(x, y);
                        RefTexel texel;
                        texel.raw = prepared;
                        const uint32_t expected =
                            !s.DrawsNothing() && ReferenceInside(t, x, y) ? *RefPixel(s.st, texel, d) : d;
                        ASSERT_EQ(s.dst->get(x, y), expected)
                            << c.Name() << " flat trial " << trial << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

}  // namespace

namespace {

// A quarter turn: pixel (x + i, y + j) shows texel (W / 2 + j, H / 2 - i) in
// the rotated draw. The quadrilateral with the same mapping gives the same
// value at every pixel it covers, in every leaf.
TEST_P(AffineLeaves, QuarterTurnMatchesQuad) {
    std::mt19937 rng(4);
    for (const Combo& c : AllTexturedCombos()) {
        Scene s(c, rng);
        const int w = s.src->width(), h = s.src->height();
        const int cx = 6 + int(rng() % 6), cy = 5 + int(rng() % 5);
        const auto before = s.dst->bytes();
        // A quarter turn around (cx, cy) with scale 1.
        DrawMemImgRotate(s.ctx, &*s.dst, &*s.src, cx, cy, 3.14159265358979f / 2, 1.0f, c.trans, 0);
        const auto rotated = s.dst->bytes();
        std::memcpy(s.dst->base.Pixels, before.data(), before.size());
        // Texel (u, v) lands on pixel (cx + H/2 - v, cy + u - W/2).
        auto px = [&](int u, int v) { return std::pair<int, int>{cx + (h >> 1) - v, cy + u - (w >> 1)}; };
        const auto [x1, y1] = px(0, 0);
        const auto [x2, y2] = px(w, 0);
        const auto [x3, y3] = px(0, h);
        const auto [x4, y4] = px(w, h);
        // Corners in the order of texels (0, 0), (w, 0), (0, h), (w, h), matching the corner order
        // of the unrotated quad.
        const int corners[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
        DrawMemImgQuad(s.ctx, &*s.dst, &*s.src, corners, c.trans);
        MemImgTriangle t1{}, t2{};
        t1.Corners[0] = {x1, y1, 0, 0}, t1.Corners[1] = {x2, y2, w, 0}, t1.Corners[2] = {x3, y3, 0, h};
        // The two halves split along the diagonal from texel (w, 0) to (0, h); they only choose
        // which pixels to compare.
        t2.Corners[0] = {x2, y2, w, 0}, t2.Corners[1] = {x3, y3, 0, h}, t2.Corners[2] = {x4, y4, w, h};
        const int bpp = s.dst->Bytes();
        int compared = 0;
        for (int y = 0; y < s.dst->height(); ++y) {
            for (int x = 0; x < s.dst->width(); ++x) {
                if (!ReferenceInside(t1, x, y) && !ReferenceInside(t2, x, y)) continue;
                const size_t at = (size_t(y) * s.dst->width() + x) * bpp;
                // Only pixels covered by the quad are compared; pixels outside it may differ
                // between the two draws.
                ASSERT_EQ(std::memcmp(&rotated[at], s.dst->at(x, y), bpp), 0)
                    << c.Name() << " at " << x << "," << y;
                ++compared;
            }
        }
        // At least one covered pixel must land inside the destination, or the test would check
        // nothing.
        EXPECT_GT(compared, 0);
    }
}

}  // namespace
