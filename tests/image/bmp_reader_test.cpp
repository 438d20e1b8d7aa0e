#include <gtest/gtest.h>

#include "image_test_util.h"
#include "reader_test_util.h"
#include "system/services/memory.h"

namespace {

Bytes GreyTable(int entries) {
    Bytes t;
    for (int i = 0; i < entries; ++i)
        t.insert(t.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                           static_cast<std::uint8_t>(i), 9});
    return t;
}

std::vector<int> Row(const GraphImage& image, int y) {
    std::vector<int> row;
    for (int x = 0; x < image.Width; ++x) row.push_back(PixelByte(image, x, y));
    return row;
}

}  // namespace

TEST(BmpReader, RefusesOtherSignatures) {
    Bytes bytes = MakeBmp(2, 2, 24, 0, {}, Bytes(16, 0));
    bytes[1] = 'X';
    GraphImage image;
    EXPECT_EQ(LoadWith(LoadBmpGraphImage, bytes, &image), -1);
    EXPECT_EQ(image.Pixels, nullptr);
}

TEST(BmpReader, EightBitRowOrder) {
    Bytes data;
    for (int y = 0; y < 10; ++y) data.insert(data.end(), {static_cast<std::uint8_t>(y), 0, 0, 0});
    for (int height : {-10, 10}) {
        GraphImage image;
        ASSERT_EQ(LoadWith(LoadBmpGraphImage, MakeBmp(4, height, 8, 0, GreyTable(256), data), &image), 0);
        EXPECT_EQ(image.Format.ColorBitDepth, 8);
        EXPECT_EQ(image.Pitch, 4);
        EXPECT_EQ(image.Height, 10);
        EXPECT_EQ(PixelByte(image, 0, 0), height < 0 ? 0 : 9);
        EXPECT_EQ(image.Format.Palette[5].Red, 5);
        EXPECT_EQ(image.Format.Palette[5].Extra, 0);
        DisposeGraphImage(&image);
    }
}

TEST(BmpReader, TwentyFourBitIsDecodedDirectly) {
    Bytes data = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    GraphImage image;
    ASSERT_EQ(LoadWith(LoadBmpGraphImage, MakeBmp(2, 2, 24, 0, {}, data), &image), 0);
    EXPECT_EQ(image.Format.ColorBitDepth, 24);
    EXPECT_EQ(image.Pitch, 8);
    EXPECT_EQ(PixelByte(image, 0, 0), 7);  // bottom-up file
    EXPECT_EQ(PixelByte(image, 1, 1, 2), 6);
    DisposeGraphImage(&image);
}

TEST(BmpReader, RunLengthVectors) {
    struct Case {
        const char* name;
        int width, height, bits;
        std::uint32_t compression;
        Bytes data;
        std::vector<std::vector<int>> rows;  // top row first
    } cases[] = {
        {"rle8 runs and end of line",
         8,
         2,
         8,
         1,
         {3, 7, 0, 0, 2, 5, 0, 1},
         {{5, 5, 0, 0, 0, 0, 0, 0}, {7, 7, 7, 0, 0, 0, 0, 0}}},
        {"rle8 delta",
         16,
         4,
         8,
         1,
         {2, 9, 0, 2, 3, 1, 4, 8, 0, 1},
         {std::vector<int>(16, 0),
          std::vector<int>(16, 0),
          {0, 0, 0, 0, 0, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0},
          {9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"rle8 odd absolute run is padded", 4, 1, 8, 1, {0, 3, 1, 2, 3, 0, 1, 4, 0, 1}, {{1, 2, 3, 4}}},
        {"rle8 even absolute run", 4, 1, 8, 1, {0, 4, 1, 2, 3, 4, 0, 1}, {{1, 2, 3, 4}}},
        {"rle4 alternating nibbles", 5, 1, 4, 2, {5, 0x12, 0, 1}, {{1, 2, 1, 2, 1}}},
        {"rle4 absolute run", 5, 1, 4, 2, {0, 3, 0x34, 0x50, 2, 0x66, 0, 1}, {{3, 4, 5, 6, 6}}},
        // Faults: runs past the row, deltas off the image, codes cut short.
        {"rle8 run clipped at the row end", 3, 2, 8, 1, {200, 4, 0, 0, 1, 5}, {{5, 0, 0}, {4, 4, 4}}},
        {"rle8 delta off the image", 3, 1, 8, 1, {0, 2, 250, 250, 3, 9}, {{0, 0, 0}}},
        {"rle8 absolute run past the data", 3, 1, 8, 1, {0, 200, 1, 2}, {{0, 0, 0}}},
        {"rle8 escape at the data end", 3, 1, 8, 1, {1, 7, 0}, {{7, 0, 0}}},
        {"rle8 rows past the image", 2, 1, 8, 1, {0, 0, 0, 0, 0, 0, 2, 3}, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphImage image;
        Bytes file = MakeBmp(c.width, c.height, c.bits, c.compression, GreyTable(1 << c.bits), c.data);
        ASSERT_EQ(LoadWith(LoadBmpGraphImage, file, &image), 0);
        EXPECT_EQ(image.Pitch, (c.width + 3) / 4 * 4);
        for (int y = 0; y < c.height; ++y) EXPECT_EQ(Row(image, y), c.rows[y]) << "row " << y;
        DisposeGraphImage(&image);
    }
}

TEST(BmpReader, FourBitRows) {
    GraphImage image;
    Bytes file = MakeBmp(3, -1, 4, 0, GreyTable(16), {0x12, 0x30, 0, 0});
    ASSERT_EQ(LoadWith(LoadBmpGraphImage, file, &image), 0);
    EXPECT_EQ(Row(image, 0), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(image.Format.Palette[16].Red, 0);
    DisposeGraphImage(&image);
}

TEST(BmpReader, ThroughDibSections) {
    struct Case {
        const char* name;
        int bits;
        std::uint32_t compression;
        Bytes table, data;
        std::uint32_t topLeft, bottomRight;  // 0xRRGGBB
    } cases[] = {
        {"1 bit",
         1,
         0,
         {0, 0, 0, 0, 0x40, 0x80, 0xFF, 0},
         {0x40, 0, 0, 0, 0x80, 0, 0, 0},
         0xFF8040,
         0xFF8040},
        {"16 bit", 16, 0, Bytes(12, 0), {0x00, 0x7C, 0x1F, 0x00, 0xE0, 0x03, 0x00, 0x00}, 0x00FF00, 0x0000FF},
        {"16 bit fields",
         16,
         3,
         {0, 0xF8, 0, 0, 0xE0, 7, 0, 0, 0x1F, 0, 0, 0},
         {0x00, 0xF8, 0x1F, 0x00, 0xE0, 0x07, 0x00, 0x00},
         0x00FF00,
         0x0000FF},
        {"32 bit", 32, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0}, 0x090807, 0x060504},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphImage image;
        ASSERT_EQ(LoadWith(LoadBmpGraphImage, MakeBmp(2, 2, c.bits, c.compression, c.table, c.data), &image),
                  0);
        EXPECT_EQ(image.Format.ColorBitDepth, 24);
        EXPECT_EQ(image.Pitch, 8);
        auto at = [&](int x, int y) {
            return ReadPixelValue(static_cast<std::uint8_t*>(image.Pixels) + y * 8 + x * 3, 3);
        };
        EXPECT_EQ(at(0, 0), c.topLeft);
        EXPECT_EQ(at(1, 1), c.bottomRight);
        DisposeGraphImage(&image);
    }
}

TEST(BmpReader, RefusesBrokenFiles) {
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"rows missing", MakeBmp(4, 4, 24, 0, {}, Bytes(40, 0))},
        {"4-bit rows missing", MakeBmp(8, 4, 4, 0, GreyTable(16), Bytes(8, 0))},
        {"bit fields rows missing", MakeBmp(4, 4, 32, 3, Bytes(12, 0xFF), Bytes(20, 0))},
        {"zero width", MakeBmp(0, 4, 24, 0, {}, Bytes(40, 0))},
        {"huge size", MakeBmp(0x7FFFFFFF, 0x7FFFFFFF, 24, 0, {}, Bytes(40, 0))},
        {"rle with wrong depth", MakeBmp(4, 1, 4, 1, GreyTable(16), {0, 1})},
        {"unknown compression", MakeBmp(2, 2, 16, 7, {}, Bytes(16, 0))},
        {"depth 0", MakeBmp(2, 2, 0, 0, {}, Bytes(16, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphImage image;
        EXPECT_EQ(LoadWith(LoadBmpGraphImage, c.file, &image), -1);
        EXPECT_EQ(image.Pixels, nullptr);
    }
    Bytes badOffset = MakeBmp(2, 2, 24, 0, {}, Bytes(16, 0));
    for (std::uint32_t offset : {0u, 13u, static_cast<std::uint32_t>(badOffset.size()), 0xFFFFFFF0u}) {
        Put32(badOffset, 10, offset);
        GraphImage image;
        EXPECT_EQ(LoadWith(LoadBmpGraphImage, badOffset, &image), -1) << offset;
    }
}
