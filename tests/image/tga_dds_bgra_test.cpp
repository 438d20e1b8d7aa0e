/*
 * Checks the TGA, DDS and BGRA readers against files laid out byte by byte with the fixture
 * helpers and loaded from memory through LoadWith. Most tests build a header, append pixel data,
 * load it, read values back with At or GetGraphImagePixel and dispose the image. A refusal shows
 * as -1, or as IMAGE_TOO_LARGE in one BGRA case. The TGA group also measures peak memory while a
 * large run-length image is flipped.
 */
#include <gtest/gtest.h>

#include "image_test_util.h"
#include "platform/ddraw/ddraw_types.h"
#include "reader_test_util.h"
#include "support/fuzz_corpus.h"
#include "support/peak_memory.h"

namespace {

// The 26-byte footer that may end a TGA file: the extension offset in bytes 0 to 3, a zero
// developer offset, the 16-byte signature at byte 8, then '.' and a zero byte.
Bytes Footer(std::uint32_t extensionOffset = 0) {
    Bytes f(26, 0);
    Put32(f, 0, extensionOffset);
    std::memcpy(&f[8], "TRUEVISION-XFILE", 16);
    f[24] = '.';
    return f;
}

}  // namespace

// ------------------------------------------------------------------- TGA

TEST(TgaReader, Orientation) {
    // Pixels in file order: A B / C D (24-bit, one byte of each value).
    const Bytes data = {0xA, 0, 0, 0xB, 0, 0, 0xC, 0, 0, 0xD, 0, 0};
    // Bit 0x20 puts the file's first row on top and bit 0x10 puts its first pixel on the right.
    // With 0x00 the file row A B becomes the bottom row, so C is top-left. With 0x30 the top row
    // is mirrored to B A. With 0x10 both flips apply, so D is top-left.
    struct Case {
        int descriptor;
        std::uint32_t tl, tr, bl, br;
    } cases[] = {{0x00, 0xC, 0xD, 0xA, 0xB},
                 {0x20, 0xA, 0xB, 0xC, 0xD},
                 {0x30, 0xB, 0xA, 0xD, 0xC},
                 {0x10, 0xD, 0xC, 0xB, 0xA}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptor);
        Bytes file = TgaHeader(2, 2, 2, 24, c.descriptor);
        Append(file, data);
        GraphImage image;
        ASSERT_EQ(LoadWith(LoadTgaGraphImage, file, &image), 0);
        // Two 24-bit pixels make six bytes, and rows get no padding.
        EXPECT_EQ(image.Pitch, 6);
        EXPECT_EQ(At(image, 0, 0), c.tl);
        EXPECT_EQ(At(image, 1, 0), c.tr);
        EXPECT_EQ(At(image, 0, 1), c.bl);
        EXPECT_EQ(At(image, 1, 1), c.br);
        DisposeGraphImage(&image);
    }
}

TEST(TgaReader, HeaderChecks) {
    struct Case {
        const char* name;
        Bytes header;
        bool accepted;
    } cases[] = {
        {"width 8192", TgaHeader(2, 8192, 1, 32, 0x20), true},
        {"width 8193", TgaHeader(2, 8193, 1, 32, 0x20), false},
        {"type 0", TgaHeader(0, 1, 1, 32, 0x20), false},
        {"type 3", TgaHeader(3, 1, 1, 32, 0x20), false},
        {"type 11", TgaHeader(11, 1, 1, 32, 0x20), false},
        {"type 32", TgaHeader(32, 1, 1, 32, 0x20), false},
        {"depth 8", TgaHeader(2, 1, 1, 8, 0x20), false},
        {"map entries of 15 bits", TgaHeader(1, 1, 1, 8, 0x20, 0, 0, 1, 15), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.header;
        // 8192 * 4 bytes is a full 32-bit row for the widest case, so each refusal comes from a
        // header field and not from data running short.
        Append(file, Bytes(8192 * 4, 0x11));
        GraphImage image;
        EXPECT_EQ(LoadWith(LoadTgaGraphImage, file, &image) == 0, c.accepted);
        DisposeGraphImage(&image);
    }
    Bytes origin = TgaHeader(2, 1, 1, 32, 0x20);
    // Byte 8 is the low byte of the x-origin field, and an origin of 1 is refused.
    origin[8] = 1;
    Append(origin, Bytes(4, 0));
    GraphImage image;
    EXPECT_EQ(LoadWith(LoadTgaGraphImage, origin, &image), -1);
}

TEST(TgaReader, ColourMaps) {
    // 24-bit entries, index bytes whatever the pixel-depth field says, an image
    // ID skipped, and entries placed from the first-entry index.
    Bytes file = TgaHeader(1, 3, 1, 8, 0x20, 5, 250, 4, 24);
    Append(file, Bytes(5, 0xEE));
    Append(file, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    Append(file, {250, 253, 0});
    GraphImage image;
    ASSERT_EQ(LoadWith(LoadTgaGraphImage, file, &image), 0);
    EXPECT_EQ(image.Format.ColorBitDepth, 24);
    EXPECT_EQ(At(image, 0, 0), 0x030201u);
    EXPECT_EQ(At(image, 1, 0), 0x0C0B0Au);
    EXPECT_EQ(At(image, 2, 0), 0u);
    DisposeGraphImage(&image);

    Bytes tooMany = TgaHeader(1, 1, 1, 8, 0x20, 0, 250, 7, 24);
    // Entries 250 to 256 run past index 255. The file is refused although all 21 map bytes and an
    // index byte are present.
    Append(tooMany, Bytes(7 * 3 + 1, 1));
    EXPECT_EQ(LoadWith(LoadTgaGraphImage, tooMany, &image), -1);
    // A length of 0 also clears the map-present byte, since TgaHeader sets that byte only for a
    // nonzero length.
    Bytes empty = TgaHeader(1, 1, 1, 8, 0x20, 0, 0, 0, 24);
    Append(empty, Bytes(4, 1));
    EXPECT_EQ(LoadWith(LoadTgaGraphImage, empty, &image), -1);
}

TEST(TgaReader, RunLength) {
    // 3 x 2, 16-bit: a run of 4 crossing the row end, then a raw packet of 2.
    Bytes file = TgaHeader(10, 3, 2, 16, 0x20);
    // 0x83 has its top bit set, so it is a run of (0x83 & 0x7F) + 1 = 4 copies of 0x8000, filling
    // row 0 and (0, 1). 0x01 is a raw packet of 2 pixels, 0x1234 and 0x7FFF.
    Append(file, {0x83, 0x00, 0x80, 0x01, 0x34, 0x12, 0xFF, 0x7F});
    GraphImage image;
    ASSERT_EQ(LoadWith(LoadTgaGraphImage, file, &image), 0);
    // The descriptor has no alpha bits, so the top bit of each 16-bit pixel becomes the spare
    // mask.
    EXPECT_EQ(image.Format.SpareMask, 0x8000u);
    EXPECT_EQ(At(image, 0, 0), 0x8000u);
    EXPECT_EQ(At(image, 0, 1), 0x8000u);
    EXPECT_EQ(At(image, 1, 1), 0x1234u);
    EXPECT_EQ(At(image, 2, 1), 0x7FFFu);
    int r, g, b;
    GetGraphImagePixel(&image, 0, 0, &r, &g, &b, nullptr);
    EXPECT_EQ(r + g + b, 0);  // the top bit is no channel
    DisposeGraphImage(&image);

    // A packet reaching past the image is cut; data ending early is refused.
    Bytes over = TgaHeader(10, 2, 1, 32, 0x20);
    // 0xFF is a run of 128 pixels into a 2-pixel image.
    Append(over, {0xFF, 1, 2, 3, 4});
    ASSERT_EQ(LoadWith(LoadTgaGraphImage, over, &image), 0);
    EXPECT_EQ(At(image, 1, 0), 0x04030201u);
    DisposeGraphImage(&image);
    Bytes shortData = TgaHeader(10, 4, 1, 32, 0x20);
    // A run of 2 fills pixels 0 and 1. The raw packet then needs 8 bytes for its 2 pixels, but
    // only 2 remain.
    Append(shortData, {0x81, 1, 2, 3, 4, 0x01, 5, 6});
    EXPECT_EQ(LoadWith(LoadTgaGraphImage, shortData, &image), -1);

    // Run-length colour-mapped, with a footer that must not be read as data.
    Bytes mapped = TgaHeader(9, 2, 1, 8, 0x20, 0, 0, 2, 32);
    // Map entries {1,1,1,1} and {2,2,2,2} come first, then two raw one-pixel packets with indices
    // 1 and 0.
    Append(mapped, {1, 1, 1, 1, 2, 2, 2, 2, 0x00, 1, 0x00, 0});
    Append(mapped, Footer());
    ASSERT_EQ(LoadWith(LoadTgaGraphImage, mapped, &image), 0);
    EXPECT_EQ(At(image, 0, 0), 0x02020202u);
    EXPECT_EQ(At(image, 1, 0), 0x01010101u);
    DisposeGraphImage(&image);
}

// A run-length file of a few hundred kilobytes fills a 64 MiB image; turning
// it top side up or left side right costs no second image.
TEST(TgaReader, ReorderingCostsNoSecondImage) {
    for (int descriptor : {0x00, 0x10}) {
        SCOPED_TRACE(descriptor);
        // 131072 run packets of 5 bytes each (640 KiB) fill 64 MiB of pixels. A row is 32 packets.
        // Each packet's number, cut to a byte, becomes its pixels' low byte, so rows can still be
        // told apart after reordering.
        Bytes file = TgaHeader(10, 4096, 4096, 32, descriptor);
        for (int packet = 0; packet < 4096 * 4096 / 128; ++packet)
            Append(file, {0xFF, static_cast<std::uint8_t>(packet), 2, 3, 4});
        Append(file, {0x80, 9, 9, 9, 9});  // past the image: cut
        GraphImage image{};
        int result = -1;
        const long growth =
            peak_memory::GrowthKb([&] { result = LoadWith(LoadTgaGraphImage, file, &image); });
        ASSERT_EQ(result, 0);
        // The 96 MiB limit leaves room beside the 64 MiB image but not enough for two copies. A
        // negative growth skips the check.
        if (growth >= 0) {
            EXPECT_LT(growth, 96 * 1024) << "KiB of peak memory for a 64 MiB image";
        }
        // The file's first row (packets 0 to 31) is the bottom row.
        const int x = descriptor & 0x10 ? 4095 : 0;
        // With a bottom origin, row 4095 holds the file's first pixel, at x 4095 when bit 0x10 is
        // set. Row 0 begins with packet 4095 * 32 = 131040, whose low byte is 0xE0.
        EXPECT_EQ(At(image, x, 4095) & 0xFF, 0u);
        EXPECT_EQ(At(image, x, 0) & 0xFF, static_cast<std::uint32_t>((4095 * 32) & 0xFF));
        DisposeGraphImage(&image);
    }
}

TEST(TgaReader, DdsIsNotClaimed) {
    GraphImage image;
    // The DDS magic puts 'S' where a TGA header keeps its image type.
    Bytes dds = DdsHeader(4, 4, DDPF_FOURCC, 0x31545844);
    Append(dds, Bytes(8, 0));
    EXPECT_EQ(LoadWith(LoadTgaGraphImage, dds, &image), -1);
}

// ------------------------------------------------------------------- DDS

TEST(DdsReader, Uncompressed) {
    // The second pixel's bytes 5 6 7 8 read back as 0x08070605, and the header's alpha mask is
    // kept.
    Bytes file = DdsHeader(2, 1, DDPF_RGB | DDPF_ALPHAPIXELS, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    Append(file, {1, 2, 3, 4, 5, 6, 7, 8});
    GraphImage image;
    ASSERT_EQ(LoadWith(LoadDdsGraphImage, file, &image), 0);
    EXPECT_EQ(image.Format.AlphaMask, 0xFF000000u);
    EXPECT_EQ(At(image, 1, 0), 0x08070605u);
    DisposeGraphImage(&image);

    // Code 23 reads as 16-bit with red mask 0xF800. The 3 x 2 pixels take the 12 bytes, and the
    // pitch is 3 * 2 = 6.
    file = DdsHeader(3, 2, DDPF_FOURCC, 23);
    Append(file, Bytes(12, 0x42));
    ASSERT_EQ(LoadWith(LoadDdsGraphImage, file, &image), 0);
    EXPECT_EQ(image.Format.RedMask, 0xF800u);
    EXPECT_EQ(image.Pitch, 6);
    DisposeGraphImage(&image);

    // With only the alpha flag and an 8-bit mask, the result is an alpha-only image whose alpha is
    // 8 bits wide.
    file = DdsHeader(1, 1, DDPF_ALPHAPIXELS, 0, 8, 0, 0, 0, 0xFF);
    Append(file, {0x80});
    ASSERT_EQ(LoadWith(LoadDdsGraphImage, file, &image), 0);
    EXPECT_EQ(image.Format.AlphaWidth, 8);
    DisposeGraphImage(&image);

    // A pitch that does not hold a row is refused; one that does is kept.
    file = DdsHeader(4, 1, DDPF_FOURCC, 22, 0, 0, 0, 0, 0, 12);
    Append(file, Bytes(16, 0));
    EXPECT_EQ(LoadWith(LoadDdsGraphImage, file, &image), -1);
    // A 4-pixel row of code 22 does not fit in 12 bytes. A pitch of 20, flagged with 0x8 by
    // DdsHeader, is kept as given instead of being derived from the width.
    file = DdsHeader(4, 1, DDPF_FOURCC, 22, 0, 0, 0, 0, 0, 20);
    Append(file, Bytes(20, 0));
    ASSERT_EQ(LoadWith(LoadDdsGraphImage, file, &image), 0);
    EXPECT_EQ(image.Pitch, 20);
    DisposeGraphImage(&image);
}

TEST(DdsReader, RefusedFormats) {
    for (std::uint32_t code : {28u, 34u, 0x36545844u, 0x12345678u}) {
        Bytes file = DdsHeader(4, 4, DDPF_FOURCC, code);
        // 256 data bytes are supplied, so each refusal comes from the code itself.
        Append(file, Bytes(256, 0));
        GraphImage image;
        EXPECT_EQ(LoadWith(LoadDdsGraphImage, file, &image), -1) << code;
    }
    GraphImage image;
    Bytes notDds = DdsHeader(1, 1, DDPF_FOURCC, 22);
    notDds[2] = 'X';
    EXPECT_EQ(LoadWith(LoadDdsGraphImage, notDds, &image), -1);
}

// The common opaque kinds carry DDPF_RGB without DDPF_ALPHAPIXELS; whatever
// their alpha-mask field holds, they have no alpha.
TEST(DdsReader, OpaqueUncompressedKinds) {
    // R5G6B5 0xF81F has full 5-bit red and blue, widened to 255, and X1R5G5B5 0x03E0 has full
    // green. The 24- and 32-bit cases read bytes 10 20 30 as blue, green and red. The last case
    // sets an alpha mask without DDPF_ALPHAPIXELS.
    struct Case {
        const char* name;
        int bits;
        std::uint32_t r, g, b, alphaField;
        Bytes pixel;
        int red, green, blue;
    } cases[] = {
        {"R5G6B5", 16, 0xF800, 0x07E0, 0x001F, 0, {0x1F, 0xF8}, 255, 0, 255},
        {"X1R5G5B5", 16, 0x7C00, 0x03E0, 0x001F, 0, {0xE0, 0x03}, 0, 255, 0},
        {"R8G8B8", 24, 0xFF0000, 0xFF00, 0xFF, 0, {0x10, 0x20, 0x30}, 0x30, 0x20, 0x10},
        {"X8R8G8B8", 32, 0xFF0000, 0xFF00, 0xFF, 0, {0x10, 0x20, 0x30, 0x00}, 0x30, 0x20, 0x10},
        {"X8R8G8B8, stray alpha mask",
         32,
         0xFF0000,
         0xFF00,
         0xFF,
         0xFF000000u,
         {0x10, 0x20, 0x30, 0x00},
         0x30,
         0x20,
         0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = DdsHeader(1, 1, DDPF_RGB, 0, c.bits, c.r, c.g, c.b, c.alphaField);
        Append(file, c.pixel);
        // Each file also goes to fuzz_corpus::Keep, under a name built from its case index &c -
        // cases.
        fuzz_corpus::Keep("image_dds", "opaque_" + std::to_string(&c - cases), file);
        GraphImage image;
        ASSERT_EQ(LoadWith(LoadDdsGraphImage, file, &image), 0);
        EXPECT_EQ(image.Format.ColorBitDepth, c.bits);
        EXPECT_EQ(image.Format.AlphaMask, 0u);
        int red = -1, green = -1, blue = -1;
        GetGraphImagePixel(&image, 0, 0, &red, &green, &blue, nullptr);
        EXPECT_EQ(red, c.red);
        EXPECT_EQ(green, c.green);
        EXPECT_EQ(blue, c.blue);
        DisposeGraphImage(&image);
    }
}

// Luminance files give grey: the luminance in every colour channel, with
// their alpha where they have one.
TEST(DdsReader, LuminanceGivesGrey) {
    constexpr std::uint32_t DDPF_LUMINANCE = 0x20000;
    // A4L4 0x8F is luminance 0xF (255) with alpha nibble 8, widened to 0x88, and 0x20 gives grey 0
    // with alpha 0x22. L16 keeps the top eight bits, so 0x12FF gives 0x12. A8L8 0x4080 is grey
    // 0x80 under alpha 0x40. For cases without an alpha mask, only AlphaMask 0 is checked.
    struct Case {
        const char* name;
        std::uint32_t flags;
        int bits;
        std::uint32_t luminance, alpha;
        Bytes pixels;  // two pixels
        int grey0, alpha0, grey1, alpha1;
    } cases[] = {
        {"L8", DDPF_LUMINANCE, 8, 0xFF, 0, {0x80, 0xFF}, 0x80, 255, 0xFF, 255},
        {"A8L8",
         DDPF_LUMINANCE | DDPF_ALPHAPIXELS,
         16,
         0xFF,
         0xFF00,
         {0x80, 0x40, 0x10, 0xFF},
         0x80,
         0x40,
         0x10,
         0xFF},
        {"A4L4", DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 8, 0x0F, 0xF0, {0x8F, 0x20}, 0xFF, 0x88, 0x00, 0x22},
        {"L16", DDPF_LUMINANCE, 16, 0xFFFF, 0, {0x00, 0x80, 0xFF, 0x12}, 0x80, 255, 0x12, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = DdsHeader(2, 1, c.flags, 0, c.bits, c.luminance, 0, 0, c.alpha);
        Append(file, c.pixels);
        fuzz_corpus::Keep("image_dds", "luminance_" + std::to_string(&c - cases), file);
        GraphImage image;
        ASSERT_EQ(LoadWith(LoadDdsGraphImage, file, &image), 0);
        for (int x = 0; x < 2; ++x) {
            int r = -1, g = -1, b = -1, a = -1;
            GetGraphImagePixel(&image, x, 0, &r, &g, &b, &a);
            const int grey = x ? c.grey1 : c.grey0, alpha = x ? c.alpha1 : c.alpha0;
            EXPECT_EQ(r, grey) << x;
            EXPECT_EQ(g, grey) << x;
            EXPECT_EQ(b, grey) << x;
            if (c.flags & DDPF_ALPHAPIXELS) {
                EXPECT_EQ(a, alpha) << x;
            } else {
                EXPECT_EQ(image.Format.AlphaMask, 0u);
            }
        }
        DisposeGraphImage(&image);
    }
    // A luminance mask that is no run of bits is refused.
    Bytes file = DdsHeader(1, 1, DDPF_LUMINANCE, 0, 8, 0x5A, 0, 0, 0);
    // 0x5A is binary 01011010.
    Append(file, {0});
    GraphImage image;
    EXPECT_EQ(LoadWith(LoadDdsGraphImage, file, &image), -1);
}

TEST(DdsReader, ColourBlocks) {
    // Colour 0 white, colour 1 black, indices 0 1 2 3 across the first row.
    Bytes block = {0xFF, 0xFF, 0x00, 0x00, 0xE4, 0, 0, 0};
    // Colour 0 (0xFFFF) is above colour 1 (0x0000), which selects four colours: index 2 is 2 * 255
    // / 3 = 0xAA and index 3 is 255 / 3 = 0x55. Index byte 0xE4 is 11 10 01 00, read from the low
    // bits up. Output pixels are 32-bit with alpha 0xFF.
    Bytes file = DdsHeader(4, 4, DDPF_FOURCC, 0x31545844);
    Append(file, block);
    GraphImage image;
    ASSERT_EQ(LoadWith(LoadDdsGraphImage, file, &image), 0);
    EXPECT_EQ(At(image, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(At(image, 1, 0), 0xFF000000u);
    EXPECT_EQ(At(image, 2, 0), 0xFFAAAAAAu);
    EXPECT_EQ(At(image, 3, 0), 0xFF555555u);
    DisposeGraphImage(&image);

    // After the swap, colour 0 is no longer above colour 1, which selects three colours. Index 2
    // is the midpoint 0x7F, and index 3 has alpha 0 with colour bytes 0x7F7F7F.
    std::swap(block[0], block[2]);
    std::swap(block[1], block[3]);
    file = DdsHeader(4, 4, DDPF_FOURCC, 0x31545844);
    Append(file, block);
    ASSERT_EQ(LoadWith(LoadDdsGraphImage, file, &image), 0);
    EXPECT_EQ(At(image, 0, 0), 0xFF000000u);
    EXPECT_EQ(At(image, 2, 0), 0xFF7F7F7Fu);
    EXPECT_EQ(At(image, 3, 0), 0x007F7F7Fu);
    DisposeGraphImage(&image);
}

TEST(DdsReader, AlphaBlocks) {
    // Interpolated alpha 255 -> 0: indices 0..7 over the first eight pixels.
    const std::uint64_t indexBits = 0 | 1 << 3 | 2 << 6 | 3 << 9 | 4 << 12 | 5 << 15 | 6 << 18 | 7 << 21;
    Bytes alpha = {255, 0};
    for (int i = 0; i < 6; ++i) alpha.push_back(static_cast<std::uint8_t>(indexBits >> (8 * i)));
    Bytes colour = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    Bytes file = DdsHeader(4, 4, DDPF_FOURCC, 0x35545844);
    Append(file, alpha);
    Append(file, colour);
    GraphImage image;
    ASSERT_EQ(LoadWith(LoadDdsGraphImage, file, &image), 0);
    // Endpoints 255 then 0 give eight values. Index k from 2 to 7 is (8 - k) * 255 / 7, rounded
    // down, so index 2 is 1530 / 7 = 218.
    const std::uint32_t want[8] = {255, 0, 218, 182, 145, 109, 72, 36};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(At(image, k % 4, k / 4) >> 24, want[k]) << k;
    DisposeGraphImage(&image);

    // Endpoints 0 then 255 give six interpolated values, (k - 1) * 51 for indices 2 to 5. Indices
    // 6 and 7 are fixed at 0 and 255.
    alpha[0] = 0, alpha[1] = 255;
    file = DdsHeader(4, 4, DDPF_FOURCC, 0x35545844);
    Append(file, alpha);
    Append(file, colour);
    ASSERT_EQ(LoadWith(LoadDdsGraphImage, file, &image), 0);
    const std::uint32_t want2[8] = {0, 255, 51, 102, 153, 204, 0, 255};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(At(image, k % 4, k / 4) >> 24, want2[k]) << k;
    DisposeGraphImage(&image);
}

TEST(DdsReader, PremultipliedExplicitAlpha) {
    // Colour 0x8410 (131, 129, 131) under alpha nibble 8 (136).
    Bytes alpha(8, 0x88);
    alpha[0] = 0x08;  // pixel 0 alpha 8, pixel 1 alpha 0
    // Both colour endpoints are 0x8410 and every index is 0, so each pixel takes that colour and
    // only alpha differs.
    Bytes colour = {0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};
    Bytes file = DdsHeader(4, 4, DDPF_FOURCC, 0x32545844);
    Append(file, alpha);
    Append(file, colour);
    GraphImage image;
    ASSERT_EQ(LoadWith(LoadDdsGraphImage, file, &image), 0);
    EXPECT_EQ(At(image, 0, 0), 0x88F5F1F5u);  // 131 * 255 / 136 = 245, 129 -> 241
    EXPECT_EQ(At(image, 1, 0), 0x00000000u);  // alpha 0: no division
    DisposeGraphImage(&image);
}

TEST(DdsReader, BlockCounts) {
    GraphImage image;
    // 16 x 8 pixels are 4 x 2 blocks of 8 bytes, 64 bytes in all, so 56 bytes is one block short.
    Bytes file = DdsHeader(16, 8, DDPF_FOURCC, 0x31545844);
    Append(file, Bytes(8 * 8, 0));
    EXPECT_EQ(LoadWith(LoadDdsGraphImage, file, &image), 0);
    DisposeGraphImage(&image);
    file = DdsHeader(16, 8, DDPF_FOURCC, 0x31545844);
    Append(file, Bytes(8 * 7, 0));
    EXPECT_EQ(LoadWith(LoadDdsGraphImage, file, &image), -1);
    // Edge blocks that are cut by the image size are decoded too.
    file = DdsHeader(6, 2, DDPF_FOURCC, 0x31545844);
    // 6 x 2 rounds up to two blocks, 16 bytes. The pitch still follows the 6-pixel width: 6 * 4 =
    // 24.
    Append(file, Bytes(16, 0xFF));
    ASSERT_EQ(LoadWith(LoadDdsGraphImage, file, &image), 0);
    EXPECT_EQ(image.Pitch, 24);
    DisposeGraphImage(&image);
}

// ------------------------------------------------------------------ BGRA

TEST(BgraReader, Layouts) {
    // The header is the tag, four layout bytes, then width and height as little-endian 32-bit
    // values. The 8-bit pixel 10 20 30 40 reads 0x40302010, with alpha in the top byte.
    Bytes h8 = {'B', 'G', 'R', 'A', 8, 8, 8, 8, 1, 0, 0, 0, 1, 0, 0, 0};
    Bytes file = h8;
    Append(file, {0x10, 0x20, 0x30, 0x40});
    GraphImage image;
    ASSERT_EQ(LoadWith(LoadBgraGraphImage, file, &image), 0);
    EXPECT_EQ(At(image, 0, 0), 0x40302010u);
    EXPECT_EQ(image.Format.AlphaMask, 0xFF000000u);
    EXPECT_EQ(image.Format.SpareMask, 0u);
    DisposeGraphImage(&image);

    Bytes h16 = {'B', 'G', 'R', 'A', 16, 16, 16, 16, 1, 0, 0, 0, 1, 0, 0, 0};
    // At 16 bits each value takes two bytes and only the high one is kept, so low bytes 0x00 and
    // 0xFF give the same result.
    for (std::uint8_t low : {0x00, 0xFF}) {
        file = h16;
        Append(file, {low, 0x10, low, 0x20, low, 0x30, low, 0x40});
        ASSERT_EQ(LoadWith(LoadBgraGraphImage, file, &image), 0);
        EXPECT_EQ(At(image, 0, 0), 0x40302010u);
        DisposeGraphImage(&image);
    }

    // 3 x 0 at 16 bits loads with no pixel data, while 0 x 0 at 8 bits is refused.
    Bytes empty16 = {'B', 'G', 'R', 'A', 16, 16, 16, 16, 3, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(LoadWith(LoadBgraGraphImage, empty16, &image), 0);
    DisposeGraphImage(&image);
    Bytes empty8 = {'B', 'G', 'R', 'A', 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(LoadWith(LoadBgraGraphImage, empty8, &image), -1);
}

TEST(BgraReader, RefusesBadHeaders) {
    // Results default to -1. 0xFFFFFFFF is width -1. 0x40000000 squared overflows the size. 2 x 1
    // at 8 bits needs 8 bytes but gets only the 4 appended below.
    struct Case {
        const char* name;
        Bytes header;
        int result = -1;
    } cases[] = {
        {"layout 0x18", {'B', 'G', 'R', 'A', 0x18, 0x18, 0x18, 0x18, 1, 0, 0, 0, 1, 0, 0, 0}},
        {"negative width", {'B', 'G', 'R', 'A', 8, 8, 8, 8, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}},
        {"overflowing size",
         {'B', 'G', 'R', 'A', 16, 16, 16, 16, 0, 0, 0, 0x40, 0, 0, 0, 0x40},
         IMAGE_TOO_LARGE},
        {"short pixels", {'B', 'G', 'R', 'A', 8, 8, 8, 8, 2, 0, 0, 0, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.header;
        Append(file, {1, 2, 3, 4});
        GraphImage image;
        EXPECT_EQ(LoadWith(LoadBgraGraphImage, file, &image), c.result);
        // LoadWith zeroes the image first, so a Pixels value here could only have been set by the
        // refused load.
        EXPECT_EQ(image.Pixels, nullptr);
    }
}
