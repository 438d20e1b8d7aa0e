/*
 * Tests of the GraphImage constructors, fill, pixel read and write, mirroring and handle deletion,
 * each over a small image either created by a constructor or built by hand over a local array.
 */
#include <gtest/gtest.h>

#include "image/graph_image.h"
#include "image_test_util.h"
#include "system/services/handle.h"

// Each constructor rounds the pitch up to 4 bytes: a width of 5 at 3 bytes is 15, stored as 16.
// Disposing twice returns 0 and leaves Pixels null.
TEST(GraphImage, ConstructorsRoundPitch) {
    struct Case {
        int (*create)(int, int, GraphImage*);
        int width;
        int pitch;
    } cases[] = {{CreateRgb24GraphImage, 5, 16},
                 {CreateRgb24GraphImage, 4, 12},
                 {CreateXrgb32GraphImage, 3, 12},
                 {CreateArgb32GraphImage, 1, 4}};
    for (const Case& c : cases) {
        GraphImage image{};
        ASSERT_EQ(c.create(c.width, 2, &image), 0);
        EXPECT_EQ(image.Pitch, c.pitch);
        EXPECT_EQ(image.Height, 2);
        EXPECT_NE(image.Pixels, nullptr);
        EXPECT_EQ(DisposeGraphImage(&image), 0);
        EXPECT_EQ(DisposeGraphImage(&image), 0);
        EXPECT_EQ(image.Pixels, nullptr);
    }
}

TEST(GraphImage, Fill) {
    GraphImage image{};
    ASSERT_EQ(CreateRgb24GraphImage(3, 2, &image), 0);
    FillGraphImage(&image, 1, 2, 3, 99);
    auto* bytes = static_cast<std::uint8_t*>(image.Pixels);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // Blue is stored first and red last.
            EXPECT_EQ(bytes[y * image.Pitch + x * 3 + 0], 3);
            EXPECT_EQ(bytes[y * image.Pitch + x * 3 + 2], 1);
        }
    DisposeGraphImage(&image);

    ASSERT_EQ(CreateXrgb32GraphImage(2, 2, &image), 0);
    FillGraphImage(&image, 1, 2, 3, 0);
    // Fill writes 0xFF into the spare byte, but the pixel reads back with alpha 0.
    EXPECT_EQ(GetGraphImagePixelArgb(&image, 1, 1), 0x00010203u);  // spare bits are no alpha
    EXPECT_EQ(ReadPixelValue(static_cast<std::uint8_t*>(image.Pixels) + 4, 4), 0xFF010203u);
    DisposeGraphImage(&image);
}

TEST(GraphImage, PixelAccess) {
    GraphImage image{};
    image.Format = Xrgb1555();
    std::uint16_t pixels[2] = {0, 0};
    image.Width = 2, image.Height = 1, image.Pitch = 4, image.Pixels = pixels;
    // x outside 0 .. Width - 1 is refused with -1 and nothing is written.
    EXPECT_EQ(SetGraphImagePixel(&image, -1, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(SetGraphImagePixel(&image, 2, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(SetGraphImagePixel(&image, 0, 0, 255, 255, 255, 0), 0);
    EXPECT_EQ(pixels[0], 0xFFFF);

    image.Format = Rgb565();
    pixels[1] = 0x001F;
    int r, g, b, a;
    ASSERT_EQ(GetGraphImagePixel(&image, 1, 0, &r, &g, &b, &a), 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(b, 255);
    EXPECT_EQ(a, 0);
    pixels[1] = 0xFFFF;
    // Channels are shifted up without filling their low bits, so 5-bit white reads 0xF8 and 6-bit
    // green 0xFC.
    EXPECT_EQ(GetGraphImagePixelArgb(&image, 1, 0), 0x00F8FCF8u);
    image.Format = Argb1555();
    // In 1:5:5:5 with alpha, the set top bit reads as alpha 0x80.
    EXPECT_EQ(GetGraphImagePixelArgb(&image, 1, 0), 0x80F8F8F8u);

    std::uint8_t index = 4;
    GraphImage pal{};
    pal.Format = Palette();
    pal.Format.Palette[4] = {1, 2, 3, 7};
    pal.Width = pal.Height = pal.Pitch = 1, pal.Pixels = &index;
    ASSERT_EQ(GetGraphImagePixel(&pal, 0, 0, &r, &g, &b, &a), 0);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(a, 7);
    // Fill reports success on a palette image but leaves its index unchanged.
    EXPECT_EQ(FillGraphImage(&pal, 9, 9, 9, 9), 0);
    EXPECT_EQ(index, 4);
}

TEST(GraphImage, Mirror) {
    GraphImage image{};
    ASSERT_EQ(CreateRgb24GraphImage(3, 1, &image), 0);
    auto* p = static_cast<std::uint8_t*>(image.Pixels);
    for (int i = 0; i < 9; ++i) p[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(MirrorGraphImage(&image), 0);
    // Mirroring reverses the pixels within a row, keeping each pixel's bytes in order.
    const std::uint8_t want[9] = {6, 7, 8, 3, 4, 5, 0, 1, 2};
    EXPECT_EQ(std::memcmp(p, want, 9), 0);
    DisposeGraphImage(&image);

    ASSERT_EQ(CreateXrgb32GraphImage(1, 2, &image), 0);
    EXPECT_EQ(MirrorGraphImage(&image), 0);
    DisposeGraphImage(&image);
    // After dispose, a zero-width image is refused.
    image.Width = 0, image.Height = 5;
    EXPECT_EQ(MirrorGraphImage(&image), -1);
}

TEST(GraphImage, Handles) {
    // Handles of the wrong type, a zero id or -1 are refused; deleting every handle when none
    // exist still returns 0.
    EXPECT_EQ(DeleteGraphImageHandle(MakeResourceHandle(HANDLETYPE_GRAPH, 0, 0)), -1);
    EXPECT_EQ(DeleteGraphImageHandle(MakeResourceHandle(HANDLETYPE_GRAPH_IMAGE, 0, 0)), -1);
    EXPECT_EQ(DeleteGraphImageHandle(-1), -1);
    EXPECT_EQ(DeleteAllGraphImageHandles(), 0);
}
