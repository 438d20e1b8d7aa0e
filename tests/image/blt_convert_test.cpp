/*
 * Tests for BltConvertColor, which converts a rectangle of pixels from one ColorFormat into
 * another. Most cases go through Blit, which packs one row of values into a source buffer and a
 * destination buffer pre-filled with a chosen value. It then converts that single row and unpacks
 * the destination for comparison. The cases cover per-format pixel rules, palette copy and remap,
 * and mirroring across three paths. They also cover colour keys, clear colour with alpha from red,
 * alpha images, both dither modes, word-parallel loops under each SystemReport.MmxFlag setting,
 * and rectangle offsets with pitches. WordParallelPairsMatchOneByOne sets that global flag and
 * resets it afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "image/blt_convert.h"
#include "image_test_util.h"
#include "system/services/sysinfo.h"

namespace {

// The trailing arguments of BltConvertColor, in call order. Zero turns each option off. A null
// alphaRow means no alpha image is passed.
struct BlitOptions {
    int mirror = 0;
    int keyToAlpha = 0;
    std::uint32_t key = 0;
    int dither = 0;
    int clearColor = 0;
    int alphaFromRed = 0;
    int skipKey = 0;
    int remap = 0;
    const std::vector<std::uint8_t>* alphaRow = nullptr;
    const ColorFormat* alphaFormat = nullptr;
};

// Converts one row of source values; the destination starts as `fill`.
std::vector<std::uint32_t> Blit(const ColorFormat& dest, const ColorFormat& src,
                                const std::vector<std::uint32_t>& row, BlitOptions o = {},
                                std::uint32_t fill = 0, int* result = nullptr) {
    // With a single row, the pitch handed to BltConvertColor is simply the packed row's byte size.
    auto s = PackRow(row, src.BytesPerPixel);
    auto d = PackRow(std::vector<std::uint32_t>(row.size(), fill), dest.BytesPerPixel);
    // RECT is left, top, right, bottom, so this covers every pixel of row 0.
    RECT rect{0, 0, static_cast<LONG>(row.size()), 1};
    // The two zeros after alphaFormat place the result at destination x 0, y 0.
    // RectangleOffsetsAndPitch moves them to 2, 3.
    int r = BltConvertColor(d.data(), static_cast<int>(d.size()), &dest, s.data(), static_cast<int>(s.size()),
                            &src, o.alphaRow ? o.alphaRow->data() : nullptr,
                            o.alphaRow ? static_cast<int>(o.alphaRow->size()) : 0, o.alphaFormat, 0, 0, &rect,
                            o.mirror, o.keyToAlpha, o.key, o.dither, o.clearColor, o.alphaFromRed, o.skipKey,
                            o.remap);
    // The return value is kept for callers that check it: PaletteIndexCopy expects 200 for indices
    // 3, 200, 7; other tests expect 0 on success and -1 for an empty rectangle.
    if (result) *result = r;
    return UnpackRow(d, dest.BytesPerPixel);
}

// The four bytes of entry0, lowest first, fill the four fields of palette entry 0 in order. The
// palette cases below then expect 0x00FF8040 to come out as red 0xFF, green 0x80, blue 0x40.
ColorFormat PaletteWith(std::uint32_t entry0) {
    ColorFormat p = Palette();
    p.Palette[0] = {static_cast<std::uint8_t>(entry0), static_cast<std::uint8_t>(entry0 >> 8),
                    static_cast<std::uint8_t>(entry0 >> 16), static_cast<std::uint8_t>(entry0 >> 24)};
    return p;
}

// One row-wide conversion case: every source pixel is `in` and every destination pixel must become
// `out`.
struct PixelCase {
    const char* name;
    ColorFormat dest;
    ColorFormat src;
    std::uint32_t in;
    std::uint32_t out;
};

}  // namespace

TEST(BltConvertColor, SinglePixelConversions) {
    // Example, 0x00FF8040 to 565: red 0xFF>>3 = 0x1F at bit 11 gives 0xF800, green 0x80>>2 = 0x20
    // at bit 5 gives 0x400, blue 0x40>>3 = 8, total 0xFC08. Widening to rgb888 leaves the low bits
    // zero (0xF8FCF8), yet the "general" argb8888 case scales: red 16 of 31 becomes 16*255/31 =
    // 131 = 0x83. Alpha 0x80 and above sets the 1555 alpha bit; 0x7F clears it.
    const PixelCase cases[] = {
        {"xrgb8888 to 565", Rgb565(), Xrgb8888(), 0x00FF8040, 0xFC08},
        {"565 to rgb888", Rgb888(), Rgb565(), 0xFFFF, 0xF8FCF8},
        {"565 to x1555", Xrgb1555(), Rgb565(), 0xFFFF, 0x7FFF},
        {"x1555 to 565", Rgb565(), Xrgb1555(), 0x0020, 0x0060},
        {"565 to xrgb8888", Xrgb8888(), Rgb565(), 0xFFFF, 0x00F8FCF8},
        {"palette to 565", Rgb565(), PaletteWith(0x00FF8040), 0, 0xFC08},
        {"palette to x1555", Xrgb1555(), PaletteWith(0x00FF8040), 0, 0xFE08},
        {"palette to xrgb8888", Xrgb8888(), PaletteWith(0x00FF8040), 0, 0xFFFF8040},
        {"rgb888 to 565", Rgb565(), Rgb888(), 0xFF8040, 0xFC08},
        {"rgb888 to x1555", Xrgb1555(), Rgb888(), 0xFF8040, 0xFE08},
        {"rgb888 to argb8888", Argb8888(), Rgb888(), 0x123456, 0xFF123456},
        {"565 to argb8888 general", Argb8888(), Rgb565(), 0x8410, 0xFF838183},
        {"565 white to argb8888", Argb8888(), Rgb565(), 0xFFFF, 0xFFFFFFFF},
        {"argb8888 to a1555", Argb1555(), Argb8888(), 0x80FF8040, 0xFE08},
        {"argb8888 low alpha to a1555", Argb1555(), Argb8888(), 0x7FFF8040, 0x7E08},
        {"argb8888 to rgb888", Rgb888(), Argb8888(), 0x80102030, 0x102030},
        {"xrgb8888 to argb8888", Argb8888(), Xrgb8888(), 0x00102030, 0xFF102030},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A wide row runs the vector loops as well as their tails.
        std::vector<std::uint32_t> row(19, c.in);
        std::vector<std::uint32_t> want(19, c.out);
        EXPECT_EQ(Blit(c.dest, c.src, row), want);
    }
}

// Left and right are both 2, so the rectangle has no width: the call returns -1 and the
// destination word keeps its 7.
TEST(BltConvertColor, EmptyRectangleWritesNothing) {
    ColorFormat f = Xrgb8888();
    std::uint32_t src = 1, dest = 7;
    RECT rect{2, 0, 2, 1};
    EXPECT_EQ(
        BltConvertColor(&dest, 4, &f, &src, 4, &f, nullptr, 0, nullptr, 0, 0, &rect, 0, 0, 0, 0, 0, 0, 0, 0),
        -1);
    EXPECT_EQ(dest, 7u);
}

// Source and destination share one palette, so indices pass through unchanged whether or not remap
// is asked for.
TEST(BltConvertColor, PaletteIndexCopy) {
    ColorFormat p = Palette();
    int result = 0;
    EXPECT_EQ(Blit(p, p, {3, 200, 7}, {}, 0, &result), (std::vector<std::uint32_t>{3, 200, 7}));
    EXPECT_EQ(result, 200);
    BlitOptions remap;
    remap.remap = 1;
    EXPECT_EQ(Blit(p, p, {3, 200, 7}, remap, 0, &result), (std::vector<std::uint32_t>{3, 200, 7}));
    EXPECT_EQ(result, 200);
}

// Source entry i and destination entry 3-i hold the same grey, 40*(i+1). Remapping by colour
// therefore turns index i into 3-i, e.g. grey 40 at source 0 becomes destination 3.
TEST(BltConvertColor, PaletteRemapFindsSameColours) {
    ColorFormat src = Palette(), dest = Palette();
    for (int i = 0; i < 4; ++i) {
        auto c = static_cast<std::uint8_t>(40 * (i + 1));
        src.Palette[i] = {c, c, c, 0};
        dest.Palette[3 - i] = {c, c, c, 0};
    }
    BlitOptions o;
    o.remap = 1;
    EXPECT_EQ(Blit(dest, src, {0, 1, 2, 3}, o), (std::vector<std::uint32_t>{3, 2, 1, 0}));
}

// Each true-colour pixel becomes the index of the palette entry holding its colour: 0x00FF8040
// matches entry 5 and white matches entry 6. Black gives 0, and 565 white comes out as 6 as well.
TEST(BltConvertColor, NearestPaletteEntryFromTrueColour) {
    ColorFormat dest = Palette();
    dest.Palette[5] = {0x40, 0x80, 0xFF, 0};
    dest.Palette[6] = {0xFF, 0xFF, 0xFF, 0};
    EXPECT_EQ(Blit(dest, Xrgb8888(), {0x00FF8040, 0x00FFFFFF, 0}), (std::vector<std::uint32_t>{5, 6, 0}));
    EXPECT_EQ(Blit(dest, Rgb565(), {0xFFFF}), (std::vector<std::uint32_t>{6}));
}

// Mirroring must reverse the row in the index-copy, same-format and general paths alike, so each
// mirrored result is compared with the plain one reversed.
TEST(BltConvertColor, MirrorInEveryPath) {
    struct Case {
        const char* name;
        ColorFormat dest, src;
        std::uint32_t p, q, r;
    } cases[] = {
        {"index copy", Palette(), Palette(), 1, 2, 3},
        {"same format", Xrgb8888(), Xrgb8888(), 0xFF000001, 0xFF000002, 0xFF000003},
        {"general", Argb8888(), Rgb565(), 0xFFFF, 0x0000, 0x001F},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plain = Blit(c.dest, c.src, {c.p, c.q, c.r});
        BlitOptions o;
        o.mirror = 1;
        auto mirrored = Blit(c.dest, c.src, {c.p, c.q, c.r}, o);
        EXPECT_EQ(mirrored, (std::vector<std::uint32_t>{plain[2], plain[1], plain[0]}));
    }
    // Mirroring together with key-to-alpha: the keyed pixel is first in the source, so its alpha-0
    // result lands last.
    BlitOptions o;
    o.mirror = 1;
    o.keyToAlpha = 1;
    o.key = 0x00FF00FF;
    EXPECT_EQ(Blit(Argb8888(), Xrgb8888(), {0x12FF00FF, 0x1200FF00}, o),
              (std::vector<std::uint32_t>{0xFF00FF00, 0x00FF00FF}));
}

// A pixel whose colour equals the key gets alpha 0 and every other pixel full alpha. The top byte
// of 0x12FF00FF is not compared. In 1555 output, 0x7C1F is magenta without the alpha bit and
// 0x83E0 green with it.
TEST(BltConvertColor, KeyToAlpha) {
    BlitOptions o;
    o.keyToAlpha = 1;
    o.key = 0x00FF00FF;
    EXPECT_EQ(Blit(Argb8888(), Xrgb8888(), {0x12FF00FF, 0x1200FF00}, o),
              (std::vector<std::uint32_t>{0x00FF00FF, 0xFF00FF00}));
    EXPECT_EQ(Blit(Argb8888(), Rgb888(), {0xFF00FF, 0x00FF00}, o),
              (std::vector<std::uint32_t>{0x00FF00FF, 0xFF00FF00}));
    EXPECT_EQ(Blit(Argb1555(), Rgb888(), {0xFF00FF, 0x00FF00}, o),
              (std::vector<std::uint32_t>{0x7C1F, 0x83E0}));
    EXPECT_EQ(Blit(Argb1555(), Rgb565(), {0xF81F, 0x07E0}, o), (std::vector<std::uint32_t>{0x7C1F, 0x83E0}));
    ColorFormat pal = PaletteWith(0x00FF00FF);
    pal.Palette[1] = {0, 0xFF, 0, 0};
    EXPECT_EQ(Blit(Argb8888(), pal, {0, 1}, o), (std::vector<std::uint32_t>{0x00FF00FF, 0xFF00FF00}));
    EXPECT_EQ(Blit(Argb1555(), pal, {0, 1}, o), (std::vector<std::uint32_t>{0x7C1F, 0x83E0}));
    // The general conversion compares the converted colour with the key.
    EXPECT_EQ(Blit(Argb8888(), Xrgb1555(), {0xFC1F, 0x83E0}, o),
              (std::vector<std::uint32_t>{0x00FF00FF, 0xFF00FF00}));
}

// A source pixel equal to the key is not written, so the destination keeps its fill of 0x7777.
// Only the low 16 bits of 0xABCD1234 matter against a 565 source.
TEST(BltConvertColor, SkipKeyLeavesDestination) {
    BlitOptions o;
    o.skipKey = 1;
    o.key = 0xABCD1234;
    EXPECT_EQ(Blit(Rgb565(), Rgb565(), {0x1234, 0x1111}, o, 0x7777),
              (std::vector<std::uint32_t>{0x7777, 0x1111}));
    // Through the general conversion, compared at the source's pixel width.
    EXPECT_EQ(Blit(Xrgb8888(), Rgb565(), {0x1234, 0xFFFF}, o, 0x7777),
              (std::vector<std::uint32_t>{0x7777, 0xFFFFFFFF}));
}

// The colour bits are cleared, and the red of each grey entry (0x00, 0x80, 0xFF) becomes the
// output alpha byte.
TEST(BltConvertColor, ClearColourWithAlphaFromRed) {
    BlitOptions o;
    o.clearColor = 1;
    o.alphaFromRed = 1;
    EXPECT_EQ(Blit(Argb8888(), GrayPalette(), {0x00, 0x80, 0xFF}, o),
              (std::vector<std::uint32_t>{0x00000000, 0x80000000, 0xFF000000}));
}

// The red byte of each alpha-image pixel (0x80, 0xFF) becomes the destination's alpha byte, while
// the colour comes from the source.
TEST(BltConvertColor, AlphaFromAlphaImage) {
    ColorFormat alphaFormat = Xrgb8888();
    auto alphaRow = PackRow({0x00800000, 0x00FF0000}, 4);
    BlitOptions o;
    o.alphaRow = &alphaRow;
    o.alphaFormat = &alphaFormat;
    EXPECT_EQ(Blit(Argb8888(), Xrgb8888(), {0x00123456, 0x00ABCDEF}, o),
              (std::vector<std::uint32_t>{0x80123456, 0xFFABCDEF}));
    // A grey alpha image of another width is scaled into the alpha bits.
    ColorFormat grey = GrayPalette();
    // Grey 0x80 sets the single 1555 alpha bit and 0x7F leaves it clear, over a white colour of
    // 0x7FFF.
    auto greyRow = PackRow({0x80, 0x7F}, 1);
    o.alphaRow = &greyRow;
    o.alphaFormat = &grey;
    EXPECT_EQ(Blit(Argb1555(), Rgb565(), {0xFFFF, 0xFFFF}, o), (std::vector<std::uint32_t>{0xFFFF, 0x7FFF}));
}

TEST(BltConvertColor, OrderedDither) {
    // 8-bit red 0x07 narrowed to five bits rises to 1 except where the
    // threshold is 7 (matrix values 14 and 15).
    ColorFormat src = Xrgb8888();
    ColorFormat dest = Rgb565();
    // 4x4 pixels: 16 bytes per source row and 8 per 565 destination row, matching the pitches 16
    // and 8 passed below.
    std::vector<std::uint8_t> s(4 * 4 * 4), d(4 * 4 * 2, 0);
    for (int i = 0; i < 16; ++i) WritePixelValue(&s[i * 4], 4, 0x00070000);
    RECT rect{0, 0, 4, 4};
    // The first 1 after the key argument (0 here) selects ordered dithering.
    ASSERT_EQ(BltConvertColor(d.data(), 8, &dest, s.data(), 16, &src, nullptr, 0, nullptr, 0, 0, &rect, 0, 0,
                              0, 1, 0, 0, 0, 0),
              0);
    const int matrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // The five red bits are the top of each 565 pixel.
            std::uint32_t red = ReadPixelValue(&d[y * 8 + x * 2], 2) >> 11;
            EXPECT_EQ(red, matrix[y][x] >= 14 ? 0u : 1u) << x << "," << y;
        }
}

// Dither mode 2 carries the rounding error along the row. Red 0x04 is half of one 5-bit step (8),
// so the first pixel rounds to 0 and carries 4. The next then reaches 8 and rounds to red 1
// (0x0800), and the pattern repeats.
TEST(BltConvertColor, CarriedDither) {
    BlitOptions o;
    o.dither = 2;
    auto out = Blit(Rgb565(), Xrgb8888(), std::vector<std::uint32_t>(6, 0x00040000), o);
    EXPECT_EQ(out, (std::vector<std::uint32_t>{0, 0x0800, 0, 0x0800, 0, 0x0800}));
}

TEST(BltConvertColor, WordParallelPairsMatchOneByOne) {
    // The word-parallel loops agree with the single-pixel rule for every
    // value, in both the MMX-width and the 32-bit form.
    std::vector<std::uint32_t> all(65536), wide(65536);
    // `all` holds every 16-bit value. Multiplying by an odd constant modulo 2^32 gives 65536
    // distinct 32-bit values with bits set in every byte, for the 8888 source.
    for (std::uint32_t i = 0; i < 65536; ++i) all[i] = i, wide[i] = i * 2654435761u;
    // The flag is global, so it is put back after both passes to keep later tests unaffected.
    const int savedMmx = SystemReport.MmxFlag;
    for (int mmx : {0, 1}) {
        SCOPED_TRACE(mmx);
        SystemReport.MmxFlag = mmx;
        auto to1555 = Blit(Xrgb1555(), Rgb565(), all);
        auto to565 = Blit(Rgb565(), Xrgb1555(), all);
        auto to8888 = Blit(Xrgb8888(), Rgb565(), all);
        auto from8888 = Blit(Rgb565(), Xrgb8888(), wide);
        for (std::uint32_t p = 0; p < 65536; ++p) {
            // 565 to 1555 drops the lowest green bit: 0xFFFF gives 0x7FFF.
            ASSERT_EQ(to1555[p], ((p & 0xFFC0) >> 1) | (p & 0x1F)) << p;
            // 1555 to 565 shifts red and green up one bit and copies the 1555 green low bit (bit
            // 5) into both new low green bits, as 0x0020 becomes 0x0060. Bit 15, the spare bit, is
            // masked away.
            ASSERT_EQ(to565[p], (((p & 0x7FE0) << 1) | (p & 0x3F)) & 0xFFFF) << p;
            // No bit replication: 565 white becomes 0x00F8FCF8.
            ASSERT_EQ(to8888[p], ((p & 0xF800) << 8) | ((p & 0x07E0) << 5) | ((p & 0x1F) << 3)) << p;
            const std::uint32_t q = wide[p];
            ASSERT_EQ(from8888[p], ((q & 0xF80000) >> 8) | ((q & 0xFC00) >> 5) | ((q & 0xF8) >> 3)) << q;
        }
    }
    SystemReport.MmxFlag = savedMmx;
}

// A 3x3 Xrgb8888 source with only pixel (1,1) red. The one-pixel rectangle at (1,1) must land at
// destination x 2, y 3, given a 12-byte source pitch and an 8-byte destination pitch (four 16-bit
// pixels).
TEST(BltConvertColor, RectangleOffsetsAndPitch) {
    ColorFormat f = Xrgb8888(), d565 = Rgb565();
    std::uint32_t src[3][3];
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) src[y][x] = 0x00FF0000u * (x == 1 && y == 1);
    std::uint16_t dest[4][4] = {};
    RECT rect{1, 1, 2, 2};
    ASSERT_EQ(BltConvertColor(dest, 8, &d565, src, 12, &f, nullptr, 0, nullptr, 2, 3, &rect, 0, 0, 0, 0, 0, 0,
                              0, 0),
              0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dest[y][x], (x == 2 && y == 3) ? 0xF800 : 0);
}
