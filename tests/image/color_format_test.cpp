/*
 * Tests for the ColorFormat helpers: building formats from bit masks and fixed builders,
 * DDPIXELFORMAT round trips, format equality, spare-mask updates, and packing, converting and
 * unpacking single colour values.
 */
#include <gtest/gtest.h>

#include "image/color_format.h"
#include "image_test_util.h"
#include "platform/ddraw/ddraw_types.h"

// Widths and shifts come from the masks: red 0xF800 gives shift 11, width 5. Bits covered by no
// channel mask become the spare mask, such as bit 15 of Xrgb1555 or the top byte of a 32-bit
// format without alpha.
TEST(ColorFormat, BuildFromMasks) {
    ColorFormat f = Rgb565();
    EXPECT_EQ(f.BytesPerPixel, 2);
    EXPECT_EQ(f.RedWidth, 5);
    EXPECT_EQ(f.GreenWidth, 6);
    EXPECT_EQ(f.BlueWidth, 5);
    EXPECT_EQ(f.AlphaWidth, 0);
    EXPECT_EQ(f.RedShift, 11);
    EXPECT_EQ(f.GreenShift, 5);
    EXPECT_EQ(f.SpareMask, 0u);

    f = Xrgb1555();
    EXPECT_EQ(f.SpareMask, 0x8000u);
    EXPECT_EQ(f.SpareShift, 15);
    EXPECT_EQ(f.SpareWidth, 1);

    f = MakeFormat(32, 0xFF0000, 0xFF00, 0xFF, 0);
    EXPECT_EQ(f.SpareMask, 0xFF000000u);
    EXPECT_EQ(f.SpareShift, 24);
    EXPECT_EQ(f.SpareWidth, 8);

    // 0x0F0F is two runs of four bits, so red counts only the low run: shift 0, width 4.
    f = MakeFormat(16, 0x0F0F, 0, 0, 0);  // a gap ends the run
    EXPECT_EQ(f.RedShift, 0);
    EXPECT_EQ(f.RedWidth, 4);
}

TEST(ColorFormat, FixedBuilders) {
    ColorFormat f = GrayPalette();
    EXPECT_EQ(f.ColorBitDepth, 8);
    EXPECT_EQ(f.SpareMask, 0xFF000000u);
    // Entry 200 is 0xC8 in each of the three colour channels.
    EXPECT_EQ(PaletteEntryValue(f.Palette[200]), 0x00C8C8C8u);
    f = Xrgb8888();
    EXPECT_EQ(f.SpareShift, 24);
    f = Argb8888();
    EXPECT_EQ(f.AlphaMask, 0xFF000000u);
    EXPECT_EQ(f.SpareMask, 0u);
    f = Rgb888();
    EXPECT_EQ(f.BytesPerPixel, 3);
    EXPECT_EQ(f.SpareMask, 0u);
}

TEST(ColorFormat, PixelFormatRoundTrip) {
    // 16 bits with masks 0x7C00, 0x03E0, 0x001F and alpha 0x8000.
    const DDPIXELFORMAT pf = MakeRgbPixelFormatNoAlphaFlag(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
    EXPECT_EQ(pf.dwSize, 32u);
    EXPECT_EQ(pf.dwFlags, DDPF_RGB);  // no alpha flag even with an alpha mask
    EXPECT_EQ(pf.dwFourCC, 0u);
    ColorFormat f{};
    // Even without the alpha flag, the 0x8000 mask becomes the alpha channel, so the result
    // matches Argb1555 with alpha at bit 15.
    BuildColorFormatFromPixelFormat(&pf, &f);
    ColorFormat want = Argb1555();
    EXPECT_EQ(IsSameColorFormat(&f, &want), 1);
    EXPECT_EQ(f.AlphaShift, 15);
    // The public record gets the same 32 bytes.
    MorvelPixelFormat open;
    // Filling with 0xCD first means any byte MakeRGBPixelFormat leaves unset makes the memcmp
    // fail.
    std::memset(&open, 0xCD, sizeof(open));
    MakeRGBPixelFormat(&open, 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
    EXPECT_EQ(std::memcmp(&open, &pf, sizeof(pf)), 0);
}

TEST(ColorFormat, SameFormat) {
    ColorFormat x = Xrgb8888(), a = Argb8888();
    EXPECT_EQ(IsSameColorFormat(&x, &a), 0);
    ColorFormat p1 = Palette(), p2 = GrayPalette();
    // Two palette formats compare equal although one is a grey ramp, so entries are not compared.
    EXPECT_EQ(IsSameColorFormat(&p1, &p2), 1);
}

TEST(ColorFormat, UpdateSpareMask) {
    ColorFormat f = Argb1555();
    f.AlphaMask = 0, f.AlphaWidth = 0;
    // With the alpha channel removed, bit 15 is no longer covered and becomes the spare mask.
    UpdateColorFormatSpareMask(&f);
    EXPECT_EQ(f.SpareMask, 0x8000u);
}

TEST(ColorFormat, Pack) {
    ColorFormat f = Rgb565();
    // 200>>3 = 25 at bit 11 is 0xC800, 100>>2 = 25 at bit 5 is 0x320, 50>>3 = 6, giving 0xCB26.
    // The alpha of 77 is dropped, as 565 has no alpha.
    EXPECT_EQ(PackColorValue(&f, 200, 100, 50, 77), 0xCB26u);
    f = Xrgb1555();
    // Spare bits are set to one when packing, which is why white gives 0xFFFF and black in
    // Xrgb8888 gives 0xFF000000.
    EXPECT_EQ(PackColorValue(&f, 255, 255, 255, 0), 0xFFFFu);
    f = Xrgb8888();
    EXPECT_EQ(PackColorValue(&f, 0, 0, 0, 0), 0xFF000000u);

    ColorFormat p{};
    BuildPaletteColorFormat(&p);
    EXPECT_EQ(PackColorValue(&p, 10, 20, 30, 0), 0u);  // all-zero palette
    p.Palette[3] = {30, 20, 10, 0};
    p.Palette[9] = {30, 20, 10, 0};
    // Entries 3 and 9 hold the same colour, and the lower index is returned.
    EXPECT_EQ(PackColorValue(&p, 10, 20, 30, 0), 3u);
}

TEST(ColorFormat, Convert) {
    ColorFormat r565 = Rgb565(), x8 = Xrgb8888(), a8 = Argb8888(), a1 = Argb1555();
    // Spare bits are filled with ones here (0xFF top byte), unlike the row conversion, which gives
    // 0x00F8FCF8 for 565 white.
    EXPECT_EQ(ConvertColorValue(&x8, &r565, 0xFFFF), 0xFFF8FCF8u);
    EXPECT_EQ(ConvertColorValue(&a8, &r565, 0xFFFF), 0xFFF8FCF8u);
    EXPECT_EQ(ConvertColorValue(&a1, &a8, 0x80FF8040u), 0xFE08u);
    EXPECT_EQ(ConvertColorValue(&a1, &a8, 0x7FFF8040u), 0x7E08u);
}

TEST(ColorFormat, Unpack) {
    ColorFormat f = Rgb565();
    int r = -1, g = -1, b = -1, a = -1;
    // Each channel is scaled to 0..255 and truncated: red 16 of 31 gives 16*255/31 = 131, green 32
    // of 63 gives 129. Alpha is 0 for a format without it.
    UnpackColorValue(&f, 0x8410, &r, &g, &b, &a);
    EXPECT_EQ(r, 131);
    EXPECT_EQ(g, 129);
    EXPECT_EQ(b, 131);
    EXPECT_EQ(a, 0);
    // Channels passed as null are skipped.
    UnpackColorValue(&f, 0x001F, &r, &g, nullptr, nullptr);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(GetColorDitherMode(), 0);
}
