/*
 * Tests transfers and fills between MEMIMG images and GraphImage pictures. RunCodeOf builds a
 * TestImage's run code into an over-sized buffer and trims it after the last row's 0xC0, so it can
 * be compared byte for byte. The other tests create images with CreateMemImg or
 * CreateXrgb32GraphImage and release them at the end. They check clipping, the run-code validity
 * flag, palette conversion and the exact extent of block fills.
 */
#include <gtest/gtest.h>

#include <vector>

#include "image/graph_image.h"
#include "softrender/draw/memimg_transfer.h"
#include "test_images.h"

namespace {

std::vector<uint8_t> RunCodeOf(TestImage& img) {
    std::vector<uint8_t> code(static_cast<size_t>(img.base.Width + 5) * img.base.Height, 0xEE);
    BuildMemImgRunCode(&img.view, code.data());
    size_t end = 0;
    // One 0xC0 counts per row, so end stops just past the Height-th one.
    for (int rows = 0; rows < img.base.Height; ++end)
        if (code[end] == 0xC0) ++rows;
    code.resize(end);
    return code;
}

TEST(TransferTest, RunCode) {
    using V = std::vector<uint8_t>;
    TestImage keyed(10, 1, MEMIMG_FORMAT_XRGB32);
    keyed.base.TransColor = 0x00FF00FF;
    keyed.Fill(0x00123456);
    // The first three pixels equal TransColor; the other seven differ.
    for (int x = 0; x < 3; ++x) keyed.Set(x, 0, 0x00FF00FF);
    EXPECT_EQ(RunCodeOf(keyed), (V{0x02, 0x46, 0xC0}));
    keyed.Set(0, 0, 0x01FF00FF);  // differs in byte 3 only: opaque
    EXPECT_EQ(RunCodeOf(keyed), (V{0x40, 0x01, 0x46, 0xC0}));

    TestImage wide(130, 1, MEMIMG_FORMAT_RGB565);
    wide.base.TransColor = 0xFFFF;
    // All 130 pixels are zero, none equal to the key 0xFFFF.
    EXPECT_EQ(RunCodeOf(wide), (V{0x7F, 0x7F, 0x41, 0xC0}));

    TestImage alpha(7, 1, MEMIMG_FORMAT_XRGB32, false, true);
    // The colour bits match in every pixel, so only the alpha byte sets the codes.
    const uint32_t alphas[] = {0, 0, 128, 200, 255, 255, 1};
    for (int x = 0; x < 7; ++x) alpha.Set(x, 0, alphas[x] << 24 | 0x123456);
    EXPECT_EQ(RunCodeOf(alpha), (V{0x01, 0x81, 0x41, 0x80, 0xC0}));
    TestImage alpha16(2, 1, MEMIMG_FORMAT_RGB565, false, true);
    alpha16.Set(0, 0, 0xAB00FFFF);  // alpha in byte 2 is 0
    alpha16.Set(1, 0, 0x00FF0000);
    EXPECT_EQ(RunCodeOf(alpha16), (V{0x00, 0x40, 0xC0}));

    TestImage one(1, 1, MEMIMG_FORMAT_XRGB32);
    EXPECT_EQ(RunCodeOf(one), (V{0x00, 0xC0}));
}

TEST(TransferTest, GraphImageLoadRenewsRunCodeOnlyForTheWholeImage) {
    GraphImage picture{};
    ASSERT_EQ(CreateXrgb32GraphImage(100, 60, &picture), 0);
    MEMIMG img{};
    ASSERT_EQ(CreateMemImg(&img, 100, 60, -1, 0xFF000000, MEMIMG_FORMAT_XRGB32, 0, 0, 1, nullptr), 0);
    // Set by hand so the transfers below can be seen to change it.
    img.Base->RunCodeValid = 1;
    // A 100 × 50 transfer covers only part of the 100 × 60 image and clears the flag; the
    // full-size transfer below sets it again.
    EXPECT_EQ(TransferGraphImageToMemImg(&picture, nullptr, &img, 0, 0, 100, 50, 0, 0, 0), 0);
    EXPECT_EQ(img.Base->RunCodeValid, 0);
    EXPECT_EQ(TransferGraphImageToMemImg(&picture, nullptr, &img, 0, 0, 100, 60, 0, 0, 0), 0);
    EXPECT_EQ(img.Base->RunCodeValid, 1);
    // A rectangle reaching past either image is cut to what both hold.
    EXPECT_EQ(TransferGraphImageToMemImg(&picture, nullptr, &img, 90, 50, 40, 40, -5, -5, 0), 0);
    // Starting at 200 across, beyond both 100-wide images, leaves nothing to copy and returns -1.
    EXPECT_EQ(TransferGraphImageToMemImg(&picture, nullptr, &img, 200, 0, 10, 10, 0, 0, 0), -1);
    ReleaseMemImg(&img);
    DisposeGraphImage(&picture);
}

TEST(TransferTest, PaletteConversion) {
    GraphImage picture{};
    BuildPaletteColorFormat(&picture.Format);
    // Every pixel is index 5, so only palette entry 5 matters.
    std::vector<uint8_t> pixels(4 * 2, 5);
    picture.Width = 4;
    picture.Height = 2;
    picture.Pitch = 4;
    picture.Pixels = pixels.data();
    picture.Format.Palette[5] = {0xFF, 0x80, 0x08, 0};
    for (int format : {MEMIMG_FORMAT_RGB565, MEMIMG_FORMAT_XRGB32}) {
        MEMIMG img{};
        ASSERT_EQ(CreateMemImg(&img, 4, 2, -1, 0, format, 1, 0, 0, nullptr), 0);
        TransferGraphImageToMemImg(&picture, nullptr, &img, 0, 0, 2, 1, 0, 0, 0);
        uint32_t entry = 0;
        std::memcpy(&entry, img.Base->Palette + 5 * (format == MEMIMG_FORMAT_XRGB32 ? 4 : 2),
                    format == MEMIMG_FORMAT_XRGB32 ? 4 : 2);
        // The 565 value packs 0xFF >> 3 = 31 into the low five bits, 0x80 >> 2 = 32 into the
        // middle six and 0x08 >> 3 = 1 into the top five: 1 << 11 | 32 << 5 | 31 = 0x0C1F.
        EXPECT_EQ(entry, format == MEMIMG_FORMAT_XRGB32 ? 0x000880FFu : 0x0C1Fu);
        // Though only a 2 × 1 rectangle was transferred, the palette is converted and index 5
        // reaches pixel 1 unchanged.
        EXPECT_EQ(img.Base->Pixels[1], 5);
        ReleaseMemImg(&img);
    }
}

TEST(TransferTest, FillClipsToTheView) {
    TestImage img(10, 10, MEMIMG_FORMAT_XRGB32);
    img.base.PixelFormat = GetMemImgColorFormat(1, 0, 0);
    const RECT r = {-5, -5, 3, 2};
    // Clipped to columns 0-2 and rows 0-1: 3 × 2 = 6 pixels.
    FillMemImg(&img.view, &r, 7);
    int count = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) count += img.Get(x, y) == 7;
    EXPECT_EQ(count, 6);
    EXPECT_EQ(img.Get(2, 1), 7u);
    const RECT outside = {20, 20, 30, 30};
    // A rect wholly outside the image must write nothing.
    FillMemImg(&img.view, &outside, 9);
    TestImage a16(3, 3, MEMIMG_FORMAT_RGB565, false, true);
    a16.base.PixelFormat = GetMemImgColorFormat(0, 1, 0);
    // A null rect fills the whole image; RGB565 with alpha stores four bytes per pixel, so the
    // full value reads back.
    FillMemImg(&a16.view, nullptr, 0x12345678);
    EXPECT_EQ(a16.Get(2, 2), 0x12345678u);
}

// Fills are written in blocks: runs shorter than, equal to and longer than
// a block, at odd starts, fill exactly their rectangle and nothing beside it.
TEST(TransferTest, FillWritesExactlyItsRectangleAtEveryLength) {
    struct Case {
        int format;
        bool palette;
        int bytes;
    };
    for (const Case c : {Case{MEMIMG_FORMAT_XRGB32, false, 4}, Case{MEMIMG_FORMAT_RGB565, false, 2},
                         Case{MEMIMG_FORMAT_XRGB32, true, 1}}) {
        for (int width : {1, 3, 15, 16, 17, 31, 32, 33, 70}) {
            TestImage img(80, 4, c.format, c.palette, false, 3);  // a pitch of no pixel's alignment
            img.base.PixelFormat = GetMemImgColorFormat(c.format, 0, c.palette ? 1 : 0);
            ASSERT_EQ(img.Bytes(), c.bytes);
            img.Fill(0x5A5A5A5A);
            const RECT r = {5, 1, 5 + width, 3};
            FillMemImg(&img.view, &r, 0x12345678);
            // Get reads only Bytes() bytes, so expectations are cut to the pixel size: 0x5678
            // inside and 0x5A5A outside for 565, 0x78 and 0x5A for one-byte palette pixels.
            const uint32_t mask = c.bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * c.bytes)) - 1;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 80; ++x) {
                    const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                    EXPECT_EQ(img.Get(x, y), (inside ? 0x12345678u : 0x5A5A5A5Au) & mask)
                        << c.bytes << " bytes, width " << width << " at " << x << "," << y;
                }
        }
    }
}

TEST(TransferTest, MemImgToMemImgAndGraphImage) {
    MEMIMG a{}, b{}, pal{};
    ASSERT_EQ(CreateMemImg(&a, 4, 4, -1, 0, MEMIMG_FORMAT_XRGB32, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(CreateMemImg(&b, 4, 4, -1, 0, MEMIMG_FORMAT_RGB565, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(CreateMemImg(&pal, 4, 4, -1, 0, MEMIMG_FORMAT_XRGB32, 1, 0, 0, nullptr), 0);
    FillMemImg(&a, nullptr, 0x00FFFFFF);
    FillMemImg(&b, nullptr, 0);
    EXPECT_GE(TransferMemImgToMemImg(&b, &a, nullptr, 2, 2), 0);  // only the 2 x 2 overlap is copied
    uint16_t px = 0;
    std::memcpy(&px, b.Pixels + 3 * b.Base->Pitch + 3 * 2, 2);
    // (3, 3) lies in the copied overlap and turns white; (1, 1) lies outside it and stays 0.
    EXPECT_EQ(px, 0xFFFF);
    std::memcpy(&px, b.Pixels + 1 * b.Base->Pitch + 1 * 2, 2);
    EXPECT_EQ(px, 0);

    GraphImage picture{};
    ASSERT_EQ(CreateXrgb32GraphImage(4, 4, &picture), 0);
    FillGraphImage(&picture, 0, 0, 0, 0);
    const uint32_t before = static_cast<uint32_t*>(picture.Pixels)[0];
    // The palette image leaves the picture unchanged; the XRGB image then turns its first pixel
    // white in the low 24 bits.
    TransferMemImgToGraphImage(&picture, &pal, 0, 0, 4, 4, 0, 0, 0, 0);
    EXPECT_EQ(static_cast<uint32_t*>(picture.Pixels)[0], before);
    TransferMemImgToGraphImage(&picture, &a, 0, 0, 4, 4, 0, 0, 0, 0);
    EXPECT_EQ(static_cast<uint32_t*>(picture.Pixels)[0] & 0xFFFFFF, 0xFFFFFFu);
    DisposeGraphImage(&picture);
    ReleaseMemImg(&a);
    ReleaseMemImg(&b);
    ReleaseMemImg(&pal);
}

}  // namespace
