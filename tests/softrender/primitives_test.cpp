/*
 * Checks the plain drawing primitives, filled rectangles and boxes, lines, outlined circles and
 * discs, by which pixels of a small test image change and to what value under each blend mode. The
 * fixture sets mode, parameter, clip area and brightness on one context, and Changed turns an
 * image into the set of points that differ from a background, so shapes compare as sets.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "pixel_helpers.h"
#include "softrender/draw/memimg_draw.h"
#include "test_images.h"

namespace {

using Points = std::set<std::pair<int, int>>;

class PrimitivesTest : public ::testing::Test {
protected:
    void State(int mode, int p, RECT area, uint32_t bright = 0xFFFFFF) {
        ctx_.BlendMode = mode;
        ctx_.BlendParam = p;
        ctx_.DrawBright = bright;
        ctx_.DrawArea = area;
    }
    static Points Changed(TestImage& img, uint32_t background) {
        Points pts;
        for (int y = 0; y < img.base.Height; ++y)
            for (int x = 0; x < img.base.Width; ++x)
                if (img.Get(x, y) != background) pts.insert({x, y});
        return pts;
    }
    MemImgDrawContext ctx_;
};

TEST_F(PrimitivesTest, FillRectClipsAndOrders) {
    TestImage img(40, 40, MEMIMG_FORMAT_XRGB32);
    State(0, 255, {10, 10, 20, 20});
    // A null rectangle fills the whole clip area, 10 by 10 = 100 points, and in mode 0 byte 3 of
    // the colour is written too.
    DrawMemImgFillRect(ctx_, &img.view, nullptr, 0xFF123456);
    Points pts = Changed(img, 0);
    EXPECT_EQ(pts.size(), 100u);
    EXPECT_EQ(*pts.begin(), std::make_pair(10, 10));
    EXPECT_EQ(img.Get(10, 10), 0xFF123456u);
    img.Fill(0);
    State(0, 255, {0, 0, 40, 40});
    // Corners given in reverse are sorted: x 10..30 and y 5..25 give 20 by 20 = 400 points.
    DrawMemImgFillBox(ctx_, &img.view, 30, 5, 10, 25, 1);
    EXPECT_EQ(Changed(img, 0).size(), 400u);
    img.Fill(0);
    // A box beyond the image and a box of zero width draw nothing.
    DrawMemImgFillBox(ctx_, &img.view, 50, 5, 60, 25, 1);
    DrawMemImgFillBox(ctx_, &img.view, 5, 5, 5, 25, 1);
    EXPECT_TRUE(Changed(img, 0).empty());
}

TEST_F(PrimitivesTest, FillRectModes) {
    struct Case {
        int mode, p;
        uint32_t bright, dest, colour, want;
        bool depth32;
    };
    // Worked values: mode 1 at 128 halves both and adds, 0xFF >> 1 = 0x7F, keeping byte 3; mode 3
    // floors at 0, 0x30 - 0x01 = 0x2F; mode 4 multiplies and shifts, 0xFF * 0xFF >> 8 = 0xFE; mode
    // 7 leaves the destination; 16-bit adds saturate per field, 62 + 3 gives 63.
    const Case cases[] = {
        {1, 255, 0xFFFFFF, 0x11223344, 0x00ABCDEF, 0x00ABCDEF, true},
        {1, 0, 0xFFFFFF, 0x11223344, 0x00ABCDEF, 0x11223344, true},
        {1, 128, 0xFFFFFF, 0xAA000000, 0x00FFFFFF, 0xAA7F7F7F, true},
        {1, 128, 0xFFFFFF, 0, Px16(31, 0, 0), Px16(15, 0, 0), false},
        {2, 255, 0xFFFFFF, 0x00F0F0F0, 0x00202020, 0x00FFFFFF, true},  // each channel saturates; byte 3 kept
        {2, 255, 0xFFFFFF, 0x55F0F0F0, 0x00202020, 0x55FFFFFF, true},
        {3, 255, 0xFFFFFF, 0x00101010, 0x00202020, 0x00000000, true},
        {3, 255, 0xFFFFFF, 0x77301010, 0x00012020, 0x772F0000, true},
        {4, 0, 0xFFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FEFEFE, true},
        {4, 0, 0xFFFFFF, Px16(31, 63, 31), Px16(16, 32, 16), Px16(15, 31, 15), false},
        {7, 255, 0xFFFFFF, 0x11223344, 0x00ABCDEF, 0x11223344, true},
        {0, 255, 0x808080, 0, 0x00FFFFFF, 0x007F7F7F, true},
        {0, 255, 0xFFFFFE, 0, 0x00FFFFFF, 0x00FEFEFD, true},  // a shift by 8, not a division by 255
        {2, 255, 0xFFFFFF, Px16(30, 62, 1), Px16(3, 3, 3), Px16(31, 63, 4), false},
    };
    for (const Case& c : cases) {
        TestImage img(3, 2, c.depth32 ? MEMIMG_FORMAT_XRGB32 : MEMIMG_FORMAT_RGB565);
        img.Fill(c.dest);
        State(c.mode, c.p, {0, 0, 3, 2}, c.bright);
        DrawMemImgFillRect(ctx_, &img.view, nullptr, c.colour);
        EXPECT_EQ(img.Get(2, 1), c.want)
            << "mode " << c.mode << " p " << c.p << " colour " << std::hex << c.colour;
    }
    // Fills refuse palette and alpha images and leave them untouched.
    TestImage pal(3, 2, MEMIMG_FORMAT_XRGB32, true), alpha(3, 2, MEMIMG_FORMAT_XRGB32, false, true);
    State(0, 255, {0, 0, 3, 2});
    DrawMemImgFillRect(ctx_, &pal.view, nullptr, 5);
    DrawMemImgFillRect(ctx_, &alpha.view, nullptr, 5);
    EXPECT_TRUE(Changed(pal, 0).empty());
    EXPECT_TRUE(Changed(alpha, 0).empty());
}

TEST_F(PrimitivesTest, LineClipsAndSteps) {
    struct Case {
        int x1, y1, x2, y2;
        Points want;
    };
    // row gives the horizontal run between from and to, both included, in either order.
    auto row = [](int y, int from, int to) {
        Points p;
        for (int x = std::min(from, to); x <= std::max(from, to); ++x) p.insert({x, y});
        return p;
    };
    // The end point is never drawn and steps follow the longer axis, so (0,0) to (3,2) gives three
    // points. Clipping keeps the area's right and bottom edges out, and the INT32 extremes still
    // give all of row 3 inside the area.
    const Case cases[] = {
        {0, 0, 3, 2, {{0, 0}, {1, 0}, {2, 1}}},
        {0, 0, 2, 3, {{0, 0}, {0, 1}, {1, 2}}},
        {0, 0, 10, 0, row(0, 0, 9)},
        {5, 5, 5, 5, {}},
        {-5, 0, 5, 0, row(0, 0, 4)},
        {5, 5, 15, 5, row(5, 5, 9)},
        {5, 5, -10, 5, row(5, 0, 5)},
        {-5, -5, 5, 5, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {5, 20, 5, 30, {}},
        {-10, 5, 5, -10, {{0, 0}}},
        {0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {INT32_MIN, 3, INT32_MAX, 4, row(3, 0, 9)},
    };
    for (const Case& c : cases) {
        TestImage img(12, 12, MEMIMG_FORMAT_XRGB32);
        State(0, 255, {0, 0, 10, 10});
        DrawMemImgLine(ctx_, &img.view, c.x1, c.y1, c.x2, c.y2, 0xFFFFFFFF);
        EXPECT_EQ(Changed(img, 0), c.want) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
    }
    TestImage img(12, 12, MEMIMG_FORMAT_RGB565);
    // Mode 1 with parameter 0 draws no line.
    State(1, 0, {0, 0, 10, 10});
    DrawMemImgLine(ctx_, &img.view, 0, 0, 9, 9, 0xFFFF);
    EXPECT_TRUE(Changed(img, 0).empty());
    // A 16-bit image with alpha: the colour word is drawn, the alpha byte kept.
    TestImage alpha(4, 1, MEMIMG_FORMAT_RGB565, false, true);
    alpha.Fill(0x00AA0000);
    State(0, 255, {0, 0, 4, 1});
    DrawMemImgLine(ctx_, &alpha.view, 0, 0, 4, 0, 0x1234);
    EXPECT_EQ(alpha.Get(3, 0), 0x00AA1234u);
}

TEST_F(PrimitivesTest, CircleAndDisc) {
    struct Case {
        int cx, cy, r, fill;
        size_t count;
    };
    // Radius 0 is one point, radius 1 four outline or five disc points, radius 10 a 349-point
    // disc; a count of 0 marks the clipped case, whose size is not checked.
    const Case cases[] = {
        {50, 50, 0, 0, 1},  {50, 50, 0, 1, 1},  {50, 50, 1, 0, 4},    {50, 50, 1, 1, 5},
        {50, 50, 2, 1, 21}, {50, 50, 3, 1, 37}, {50, 50, 10, 1, 349}, {50, 2, 10, 1, 0},
    };
    for (const Case& c : cases) {
        TestImage img(100, 100, MEMIMG_FORMAT_XRGB32);
        State(2, 1, {0, 0, 100, 100});  // add 1: every blend of a pixel shows
        DrawMemImgCircle(ctx_, &img.view, c.cx, c.cy, c.r, 0x00FFFFFF, c.fill);
        const Points pts = Changed(img, 0);
        if (c.count) {
            EXPECT_EQ(pts.size(), c.count) << "r " << c.r << " fill " << c.fill;
        }
        // Each changed pixel got exactly one add of 1, except the radius-0 outline, whose single
        // point is blended four times.
        for (const auto& p : pts) EXPECT_EQ(img.Get(p.first, p.second) & 0xFF, c.fill || c.r > 0 ? 1u : 4u);
        if (c.r == 10 && c.fill && c.cy == 50) {
            // Row 40 is the top row of the radius-10 disc, and exactly two of these three x
            // positions must be on it.
            EXPECT_EQ(pts.count({47, 40}) + pts.count({53, 40}) + pts.count({46, 40}), 2u);
        }
        if (c.cy == 2) {
            // Clipped at the top, the disc still fills column 50 from 0 down to cy + r = 12.
            for (int y = 0; y <= 12; ++y) EXPECT_TRUE(pts.count({50, y})) << y;
        }
    }
    // The outline lists the diagonal points twice at radius 3.
    TestImage img(100, 100, MEMIMG_FORMAT_XRGB32);
    State(2, 1, {0, 0, 100, 100});
    DrawMemImgCircle(ctx_, &img.view, 50, 50, 3, 0x00FFFFFF, 0);
    // 16 points changed, and (48,48) holds 2 because it was blended twice.
    EXPECT_EQ(Changed(img, 0).size(), 16u);
    EXPECT_EQ(img.Get(48, 48) & 0xFF, 2u);
    // The outline covers exactly the disc's edge points.
    TestImage disc(100, 100, MEMIMG_FORMAT_XRGB32);
    DrawMemImgCircle(ctx_, &disc.view, 50, 50, 3, 0x00FFFFFF, 1);
    for (const auto& p : Changed(img, 0)) EXPECT_TRUE(Changed(disc, 0).count(p));
    TestImage none(100, 100, MEMIMG_FORMAT_XRGB32);
    State(1, 0, {0, 0, 100, 100});
    // Mode 1 with parameter 0 draws neither disc nor outline.
    DrawMemImgCircle(ctx_, &none.view, 50, 50, 5, 0x00FFFFFF, 1);
    DrawMemImgCircle(ctx_, &none.view, 50, 50, 5, 0x00FFFFFF, 0);
    EXPECT_TRUE(Changed(none, 0).empty());
}

}  // namespace
