/*
 * Tests for LoadBmpGraphImage, run through LoadWith on files built in memory by MakeBmp or the
 * local MakeBmpWithHeader. They check row order and direct 8-, 4- and 24-bit decoding, and
 * RLE4/RLE8 decoding including clipped and cut-short runs. They also check conversion of 1-, 16-
 * and 32-bit and bit-field files to 24 bits through DIB sections, short colour tables, and alpha
 * masks kept at their own depth. The rest covers broken files and the decode size limit. Every
 * failed load is expected to leave image.Pixels null, and every successful one is released with
 * DisposeGraphImage. Some built files are also kept as fuzzing inputs through fuzz_corpus::Keep.
 */
#include <gtest/gtest.h>

#include "image_test_util.h"
#include "reader_test_util.h"
#include "support/fuzz_corpus.h"
#include "support/peak_memory.h"
#include "system/services/memory.h"

namespace {

// Entry i holds i in its three colour bytes and 9 in the fourth. EightBitRowOrder expects the
// loader to store that fourth byte as 0.
Bytes GreyTable(int entries) {
    Bytes t;
    for (int i = 0; i < entries; ++i)
        t.insert(t.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                           static_cast<std::uint8_t>(i), 9});
    return t;
}

// One row of the image as byte values, for comparison with expected vectors.
std::vector<int> Row(const GraphImage& image, int y) {
    std::vector<int> row;
    for (int x = 0; x < image.Width; ++x) row.push_back(PixelByte(image, x, y));
    return row;
}

}  // namespace

TEST(BmpReader, RefusesOtherSignatures) {
    Bytes bytes = MakeBmp(2, 2, 24, 0, {}, Bytes(16, 0));
    // Breaks the second signature byte, so the file is refused.
    bytes[1] = 'X';
    GraphImage image;
    EXPECT_EQ(LoadWith(LoadBmpGraphImage, bytes, &image), -1);
    EXPECT_EQ(image.Pixels, nullptr);
}

TEST(BmpReader, EightBitRowOrder) {
    Bytes data;
    // Ten 4-byte rows whose first byte is the row's position in the file.
    for (int y = 0; y < 10; ++y) data.insert(data.end(), {static_cast<std::uint8_t>(y), 0, 0, 0});
    for (int height : {-10, 10}) {
        GraphImage image;
        ASSERT_EQ(LoadWith(LoadBmpGraphImage, MakeBmp(4, height, 8, 0, GreyTable(256), data), &image), 0);
        EXPECT_EQ(image.Format.ColorBitDepth, 8);
        EXPECT_EQ(image.Pitch, 4);
        EXPECT_EQ(image.Height, 10);
        // A negative height is top-down, so the top row is file row 0. A positive height is
        // bottom-up, so the top is file row 9.
        EXPECT_EQ(PixelByte(image, 0, 0), height < 0 ? 0 : 9);
        EXPECT_EQ(image.Format.Palette[5].Red, 5);
        EXPECT_EQ(image.Format.Palette[5].Extra, 0);
        DisposeGraphImage(&image);
    }
}

TEST(BmpReader, TwentyFourBitIsDecodedDirectly) {
    // Two 6-byte rows, each padded to 8.
    Bytes data = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    GraphImage image;
    ASSERT_EQ(LoadWith(LoadBmpGraphImage, MakeBmp(2, 2, 24, 0, {}, data), &image), 0);
    EXPECT_EQ(image.Format.ColorBitDepth, 24);
    EXPECT_EQ(image.Pitch, 8);
    // The file is bottom-up, so the top row is the second stored row, starting with 7.
    EXPECT_EQ(PixelByte(image, 0, 0), 7);  // bottom-up file
    // The third argument reads byte 2 of pixel (1,1), the second pixel of the first stored row:
    // bytes 4, 5, 6, so 6. Bytes are kept in file order.
    EXPECT_EQ(PixelByte(image, 1, 1, 2), 6);
    DisposeGraphImage(&image);
}

// Trace of the first case: run of 3 sevens, end of line, run of 2 fives, end of bitmap. The file
// is bottom-up, so the sevens fill the bottom row. In "rle8 delta", the escape 0,2 moves 3 right
// and 1 up, so the four 8s start at x 5 of the next row.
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
        {"rle8 run clipped at the row end", 3, 2, 8, 1, {200, 4, 0, 0, 1, 5, 0, 1}, {{5, 0, 0}, {4, 4, 4}}},
        {"rle8 delta off the image", 3, 1, 8, 1, {0, 2, 250, 250, 3, 9}, {{0, 0, 0}}},
        {"rle8 last row ends without the end code", 3, 2, 8, 1, {3, 4, 0, 0, 3, 5}, {{5, 5, 5}, {4, 4, 4}}},
        {"rle8 rows past the image", 2, 1, 8, 1, {0, 0, 0, 0, 0, 0, 2, 3}, {{0, 0}}},
    };
    // Each table has exactly 1 << bits grey entries, so pixel bytes read back as the index values
    // written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphImage image;
        Bytes file = MakeBmp(c.width, c.height, c.bits, c.compression, GreyTable(1 << c.bits), c.data);
        ASSERT_EQ(LoadWith(LoadBmpGraphImage, file, &image), 0);
        // Rows are padded to four bytes: width 3 gives pitch 4, width 5 gives 8, width 16 stays
        // 16.
        EXPECT_EQ(image.Pitch, (c.width + 3) / 4 * 4);
        for (int y = 0; y < c.height; ++y) EXPECT_EQ(Row(image, y), c.rows[y]) << "row " << y;
        DisposeGraphImage(&image);
    }
}

TEST(BmpReader, FourBitRows) {
    GraphImage image;
    // Width 3, top-down, high nibble first: 0x12, 0x30 gives 1, 2, 3, with the row padded to four
    // bytes.
    Bytes file = MakeBmp(3, -1, 4, 0, GreyTable(16), {0x12, 0x30, 0, 0});
    ASSERT_EQ(LoadWith(LoadBmpGraphImage, file, &image), 0);
    EXPECT_EQ(Row(image, 0), (std::vector<int>{1, 2, 3}));
    // Only 16 entries are in the file, so entry 16 stays zero.
    EXPECT_EQ(image.Format.Palette[16].Red, 0);
    DisposeGraphImage(&image);
}

// These depths are converted to 24 bits, and the expected values are 0xRRGGBB. In the 1-bit case,
// stored rows 0x40 and 0x80 set pixel 1 of the bottom row and pixel 0 of the top row, both to
// entry 1 (0xFF8040). In the 16-bit cases the 5- or 6-bit channels expand to 0xFF.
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
        // Reads one 3-byte pixel at pitch 8, which is two 24-bit pixels padded.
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
        int result = -1;
    } cases[] = {
        {"rows missing", MakeBmp(4, 4, 24, 0, {}, Bytes(40, 0))},
        {"4-bit rows missing", MakeBmp(8, 4, 4, 0, GreyTable(16), Bytes(8, 0))},
        {"bit fields rows missing", MakeBmp(4, 4, 32, 3, Bytes(12, 0xFF), Bytes(20, 0))},
        {"zero width", MakeBmp(0, 4, 24, 0, {}, Bytes(40, 0))},
        {"huge size", MakeBmp(0x7FFFFFFF, 0x7FFFFFFF, 24, 0, {}, Bytes(40, 0)), IMAGE_TOO_LARGE},
        {"rle with wrong depth", MakeBmp(4, 1, 4, 1, GreyTable(16), {0, 1})},
        {"unknown compression", MakeBmp(2, 2, 16, 7, {}, Bytes(16, 0))},
        {"depth 0", MakeBmp(2, 2, 0, 0, {}, Bytes(16, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphImage image;
        EXPECT_EQ(LoadWith(LoadBmpGraphImage, c.file, &image), c.result);
        EXPECT_EQ(image.Pixels, nullptr);
    }
    Bytes badOffset = MakeBmp(2, 2, 24, 0, {}, Bytes(16, 0));
    // Pixel-data offsets that must all be refused: 0, 13 (inside the 14-byte file header), exactly
    // the file size, and a value near the 32-bit limit.
    for (std::uint32_t offset : {0u, 13u, static_cast<std::uint32_t>(badOffset.size()), 0xFFFFFFF0u}) {
        Put32(badOffset, 10, offset);
        GraphImage image;
        EXPECT_EQ(LoadWith(LoadBmpGraphImage, badOffset, &image), -1) << offset;
    }
}

// ----------------------------------------------- files from other writers

namespace {

// A bitmap with an info header of `infoSize` bytes: `masks` (red, green,
// blue, alpha) sit at header offset 40 when the header holds them, else
// after it (three, or four for compression 6); `table` follows the header.
Bytes MakeBmpWithHeader(int infoSize, int width, int height, int bits, std::uint32_t compression,
                        std::uint32_t clrUsed, const std::vector<std::uint32_t>& masks, const Bytes& table,
                        const Bytes& data) {
    // File header plus an info header of infoSize zero bytes. The fields below go at their file
    // offsets: info size at 14, width 18, height 22, planes 26, bit count 28, compression 30,
    // colours used 46.
    Bytes b(14 + static_cast<std::size_t>(infoSize), 0);
    b[0] = 'B', b[1] = 'M';
    Put32(b, 14, static_cast<std::uint32_t>(infoSize));
    Put32(b, 18, static_cast<std::uint32_t>(width));
    Put32(b, 22, static_cast<std::uint32_t>(height));
    Put16(b, 26, 1);
    Put16(b, 28, static_cast<std::uint32_t>(bits));
    Put32(b, 30, compression);
    Put32(b, 46, clrUsed);
    std::size_t m = 0;
    // A mask goes inside the header, at file offset 54 + 4m, only while it fits. With infoSize 56,
    // all four fit (40 + 12 + 4 = 56). With 40, none fit and all are appended after the header.
    for (; m < masks.size() && 40 + 4 * m + 4 <= static_cast<std::size_t>(infoSize); ++m)
        Put32(b, 54 + 4 * m, masks[m]);
    for (; m < masks.size(); ++m) {
        b.resize(b.size() + 4);
        Put32(b, b.size() - 4, masks[m]);
    }
    Append(b, table);
    // The pixel-data offset points just past the table, so the reader can see how many table bytes
    // came before the pixels.
    Put32(b, 10, static_cast<std::uint32_t>(b.size()));
    Append(b, data);
    return b;
}

}  // namespace

// Entry i is written as bytes 10+i, 20+i, 30+i, 0. The test expects the first byte as Blue and the
// third as Red, and every entry past those in the file to read as zero.
TEST(BmpReader, ShortColourTablesAreReadAsDeclared) {
    struct Case {
        const char* name;
        int infoSize, bits;
        std::uint32_t compression, clrUsed;
        int entries;  // colour entries the file holds
        Bytes data;   // 2 x 1 pixels
        int index;    // the index of the left pixel
    } cases[] = {
        {"8 bits, 20 entries declared", 40, 8, 0, 20, 20, {19, 3, 0, 0}, 19},
        {"8 bits, 20 entries before the pixels, none declared", 40, 8, 0, 0, 20, {19, 3, 0, 0}, 19},
        {"4 bits, 3 entries", 40, 4, 0, 3, 3, {0x21, 0, 0, 0}, 2},
        {"rle8, 5 entries", 40, 8, 1, 5, 5, {1, 4, 1, 1, 0, 1}, 4},
        {"8 bits after a version-4 header", 108, 8, 0, 20, 20, {19, 3, 0, 0}, 19},
        {"8 bits after a version-5 header", 124, 8, 0, 0, 20, {19, 3, 0, 0}, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes table;
        for (int i = 0; i < c.entries; ++i)
            table.insert(table.end(), {static_cast<std::uint8_t>(10 + i), static_cast<std::uint8_t>(20 + i),
                                       static_cast<std::uint8_t>(30 + i), 0});
        GraphImage image;
        const Bytes file =
            MakeBmpWithHeader(c.infoSize, 2, 1, c.bits, c.compression, c.clrUsed, {}, table, c.data);
        // The pointer difference is the case's index, giving each kept file its own name.
        fuzz_corpus::Keep("image_bmp", "short_table_" + std::to_string(&c - cases), file);
        ASSERT_EQ(LoadWith(LoadBmpGraphImage, file, &image), 0);
        ASSERT_EQ(image.Format.ColorBitDepth, 8);
        EXPECT_EQ(PixelByte(image, 0, 0), c.index);
        const PaletteEntry& used = image.Format.Palette[c.index];
        EXPECT_EQ(used.Blue, 10 + c.index);
        EXPECT_EQ(used.Red, 30 + c.index);
        EXPECT_EQ(PaletteEntryValue(image.Format.Palette[c.entries]), 0u)
            << "entries the file lacks are black";
        DisposeGraphImage(&image);
    }
    // One colour in a 1-bit file, converted through a DIB section: index 1
    // has no entry and reads black.
    GraphImage image;
    // One table entry, 1-bit pixels 0x40: the left pixel takes entry 0 (bytes 0x40, 0x80, 0xC0, so
    // 0xC08040 after conversion). The right pixel is index 1, which reads as 0.
    ASSERT_EQ(
        LoadWith(LoadBmpGraphImage,
                 MakeBmpWithHeader(40, 2, 1, 1, 0, 1, {}, {0x40, 0x80, 0xC0, 0}, {0x40, 0, 0, 0}), &image),
        0);
    EXPECT_EQ(ReadPixelValue(static_cast<std::uint8_t*>(image.Pixels), 3), 0xC08040u);
    EXPECT_EQ(ReadPixelValue(static_cast<std::uint8_t*>(image.Pixels) + 3, 3), 0u);
    DisposeGraphImage(&image);
    // A palette file without a single colour is refused.
    EXPECT_EQ(LoadWith(LoadBmpGraphImage, MakeBmpWithHeader(40, 2, 1, 8, 0, 0, {}, {}, {0, 0, 0, 0}), &image),
              -1);
}

TEST(BmpReader, AlphaMasksKeepTheirAlpha) {
    // Each stored pixel is B, G, R, A. Read as a little-endian word, the top-left pixel (first of
    // the second stored row) is 0xFF322212.
    const Bytes argb = {0x10, 0x20, 0x30, 0x40, 0x11, 0x21, 0x31, 0x00,   // bottom row
                        0x12, 0x22, 0x32, 0xFF, 0x13, 0x23, 0x33, 0x80};  // top row
    struct Case {
        const char* name;
        int infoSize, bits;
        std::uint32_t compression;
        std::vector<std::uint32_t> masks;
        Bytes data;
        std::uint32_t topLeft;
        std::uint32_t alphaMask;
    } cases[] = {
        {"version-4 header, bit fields",
         108,
         32,
         3,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
         argb,
         0xFF322212u,
         0xFF000000u},
        {"version-5 header, bit fields",
         124,
         32,
         3,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
         argb,
         0xFF322212u,
         0xFF000000u},
        {"version-3 header, alpha in the low byte",
         56,
         32,
         3,
         {0xFF000000u, 0xFF0000, 0xFF00, 0xFF},
         argb,
         0xFF322212u,
         0xFFu},
        {"alpha bit fields after a 40-byte header",
         40,
         32,
         6,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
         argb,
         0xFF322212u,
         0xFF000000u},
        {"16 bits, one bit of alpha",
         108,
         16,
         3,
         {0x7C00, 0x03E0, 0x001F, 0x8000},
         {0x00, 0x00, 0x00, 0x00, 0x1F, 0x80, 0xE0, 0x03},
         0x801Fu,
         0x8000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphImage image;
        const Bytes file = MakeBmpWithHeader(c.infoSize, 2, 2, c.bits, c.compression, 0, c.masks, {}, c.data);
        fuzz_corpus::Keep("image_bmp", "alpha_masks_" + std::to_string(&c - cases), file);
        ASSERT_EQ(LoadWith(LoadBmpGraphImage, file, &image), 0);
        EXPECT_EQ(image.Format.ColorBitDepth, c.bits);
        EXPECT_EQ(image.Format.AlphaMask, c.alphaMask);
        // Depth and pixel bytes are kept, so the pitch is two pixels of bits/8 bytes each, 8 or 4.
        EXPECT_EQ(image.Pitch, c.bits / 8 * 2);
        EXPECT_EQ(ReadPixelValue(static_cast<std::uint8_t*>(image.Pixels), c.bits / 8), c.topLeft)
            << "rows come top first, pixels as stored";
        DisposeGraphImage(&image);
    }
    // Without an alpha mask a bit-field file still goes through the 24-bit
    // conversion, and compression 6 reads as plain bit fields.
    GraphImage image;
    // Zero alpha mask under compression 6: the result is 24-bit and the alpha byte of 0xFF322212
    // is dropped.
    ASSERT_EQ(LoadWith(LoadBmpGraphImage,
                       MakeBmpWithHeader(40, 2, 2, 32, 6, 0, {0xFF0000, 0xFF00, 0xFF, 0}, {}, argb), &image),
              0);
    EXPECT_EQ(image.Format.ColorBitDepth, 24);
    EXPECT_EQ(ReadPixelValue(static_cast<std::uint8_t*>(image.Pixels), 3), 0x322212u);
    DisposeGraphImage(&image);
}

// Run-length data that ends before the image or a code is complete must be refused. The accepted
// "delta off the image" vector in RunLengthVectors differs: it holds a complete delta.
TEST(BmpReader, TruncatedRunLengthIsRefused) {
    struct Case {
        const char* name;
        int width, height, bits;
        std::uint32_t compression;
        Bytes data;
    } cases[] = {
        {"rle8 stops after the first row", 4, 2, 8, 1, {4, 1, 0, 0}},
        {"rle8 stops inside a row", 4, 1, 8, 1, {2, 1}},
        {"rle8 absolute run past the data", 3, 1, 8, 1, {0, 200, 1, 2}},
        {"rle8 escape at the data end", 3, 1, 8, 1, {1, 7, 0}},
        {"rle8 delta cut off", 3, 2, 8, 1, {0, 2, 1}},
        {"rle4 stops inside a row", 5, 1, 4, 2, {2, 0x12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphImage image;
        const Bytes file = MakeBmp(c.width, c.height, c.bits, c.compression, GreyTable(1 << c.bits), c.data);
        fuzz_corpus::Keep("image_bmp", "rle_cut_" + std::to_string(&c - cases), file);
        EXPECT_EQ(LoadWith(LoadBmpGraphImage, file, &image), -1);
        EXPECT_EQ(image.Pixels, nullptr);
    }
}

// A conversion through a 24-bit DIB section holds the section and the image's
// copy at once: both together stay within the decode limit.
TEST(BmpReader, ConversionsStayWithinOneImageBound) {
    // 8192 x 6000 x 3 bytes is 147,456,000. The 1-bit source rows are 1024 bytes each, already a
    // multiple of four.
    const int width = 8192, height = 6000;  // 24-bit: 147 MB, twice that beyond the bound
    Bytes rows(static_cast<std::size_t>(width / 8) * height, 0x55);
    const Bytes file = MakeBmp(width, height, 1, 0, {0, 0, 0, 0, 255, 255, 255, 0}, rows);
    GraphImage image;
    int result = 0;
    // Peak memory growth in KiB over the load. The check below is skipped when growth is negative.
    const long growth = peak_memory::GrowthKb([&] { result = LoadWith(LoadBmpGraphImage, file, &image); });
    EXPECT_EQ(result, IMAGE_TOO_LARGE);
    if (growth >= 0) {
        // 64 * 1024 KiB is 64 MiB, under half of the 147 MB that a full 24-bit copy would need.
        EXPECT_LT(growth, 64 * 1024) << "KiB of peak memory";
    }
    if (result == 0) DisposeGraphImage(&image);
    // Half the height converts.
    const Bytes half =
        MakeBmp(width, height / 2, 1, 0, {0, 0, 0, 0, 255, 255, 255, 0},
                Bytes(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(rows.size() / 2)));
    ASSERT_EQ(LoadWith(LoadBmpGraphImage, half, &image), 0);
    EXPECT_EQ(image.Height, height / 2);
    DisposeGraphImage(&image);
}
