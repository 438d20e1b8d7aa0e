/*
 * Checks the memory-image records: the pitch, PitchLog2 and flags CreateMemImg picks, the
 * arguments it refuses, views that share one base and count references on it, images laid over a
 * caller's base and pixels, screen and Z-buffer images, and the colour-format descriptions for
 * each format. Leaks are caught by comparing TrackedMemory.BlockCount before and after.
 */
#include <gtest/gtest.h>

#include "image/color_format.h"
#include "platform/ddraw/ddraw_types.h"
#include "softrender/draw/memimg.h"
#include "system/services/memory.h"

namespace {

// One create call's format, width, pitch and flags, then the pitch, PitchLog2 and flags the base
// must end up with.
struct PitchCase {
    int format, width, pitch, alpha, palette;
    int wantPitch, wantLog2, wantAlpha, wantPalette;
};

TEST(MemImgTest, PitchAndFlags) {
    // A pitch of -1 takes the row's bytes rounded up to a multiple of 16: 100 pixels of 2 bytes
    // give 200, stored as 208, and one 4-byte pixel gives 16. A given pitch is kept. The flags
    // show a palette dropping alpha in format 1, and formats 2 and 3 keeping neither flag.
    const PitchCase cases[] = {
        {1, 1, -1, 0, 0, 16, -1, 0, 0},      {1, 64, -1, 0, 0, 256, 8, 0, 0},
        {0, 100, -1, 0, 0, 208, -1, 0, 0},   {1, 10, 1024, 0, 0, 1024, 10, 0, 0},
        {1, 10, 1000, 0, 0, 1000, -1, 0, 0}, {0, 3, -1, 1, 0, 16, 4, 1, 0},
        {1, 8, -1, 1, 1, 16, -1, 0, 1},      {2, 8, -1, 1, 1, 16, -1, 0, 0},
        {3, 8, -1, 1, 0, 16, 4, 0, 0},
    };
    for (const PitchCase& c : cases) {
        MEMIMG img{};
        ASSERT_EQ(CreateMemImg(&img, c.width, 2, c.pitch, 0, c.format, c.palette, c.alpha, 0, nullptr), 0);
        EXPECT_EQ(img.Base->Pitch, c.wantPitch) << c.format << " " << c.width;
        EXPECT_EQ(img.Base->PitchLog2, c.wantLog2) << c.format << " " << c.width;
        EXPECT_EQ(img.Base->UseAlpha, c.wantAlpha);
        EXPECT_EQ(img.Base->UsePalette, c.wantPalette);
        EXPECT_EQ(img.Base->RefCount, 1);
        EXPECT_EQ(IsMemImgValid(&img), 1);
        ReleaseMemImg(&img);
        EXPECT_EQ(IsMemImgValid(&img), 0);
    }
}

TEST(MemImgTest, WorkBuffersAndRefusals) {
    MEMIMG mask{}, z{}, alpha{};
    // With the eighth argument 1, format 2 gets no run code, format 3 gets one, and an alpha image
    // gets a premultiplied buffer that the view's PremulPixels points at.
    ASSERT_EQ(CreateMemImg(&mask, 4, 4, -1, 0, 2, 0, 0, 1, nullptr), 0);
    EXPECT_EQ(mask.Base->RunCode, nullptr);
    ASSERT_EQ(CreateMemImg(&z, 4, 4, -1, 0, 3, 0, 0, 1, nullptr), 0);
    EXPECT_NE(z.Base->RunCode, nullptr);
    ASSERT_EQ(CreateMemImg(&alpha, 4, 4, -1, 0, 1, 0, 1, 1, nullptr), 0);
    EXPECT_NE(alpha.Base->PremulBuffer, nullptr);
    EXPECT_EQ(alpha.PremulPixels, alpha.Base->PremulBuffer);
    EXPECT_EQ(CreateMemImg(&alpha, 4, 4, -1, 0, 1, 0, 0, 0, nullptr), -1);  // already valid
    MEMIMG bad{};
    EXPECT_EQ(CreateMemImg(&bad, 0, 4, -1, 0, 1, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(CreateMemImg(&bad, 4, 4, -1, 0, 7, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(CreateMemImg(&bad, 4, 4, 8, 0, 1, 0, 0, 0, nullptr), -1);  // pitch shorter than a row
    // An image this large is refused, and every failed call leaves the record invalid.
    EXPECT_EQ(CreateMemImg(&bad, 100000, 100000, -1, 0, 1, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(IsMemImgValid(&bad), 0);
    ReleaseMemImg(&mask);
    ReleaseMemImg(&z);
    ReleaseMemImg(&alpha);
}

TEST(MemImgTest, ViewsShareTheBase) {
    const int blocksBefore = TrackedMemory.BlockCount;
    MEMIMG img{}, a{}, b{};
    ASSERT_EQ(CreateMemImg(&img, 10, 10, -1, 0, 1, 0, 0, 0, nullptr), 0);
    DeriveMemImg(&a, &img, 1, 1, 8, 8);
    DeriveMemImg(&b, &a, 2, 3, 4, 4);
    // Offsets add up through the chain: 1 + 2 = 3 columns of 4 bytes and 1 + 3 = 4 rows of pitch.
    EXPECT_EQ(b.Pixels, img.Pixels + 3 * 4 + 4 * img.Base->Pitch);
    // Each derived view holds its own reference to the one base.
    EXPECT_EQ(img.Base->RefCount, 3);
    MEMIMG untouched{};
    DeriveMemImg(&untouched, &a, 1, 0, 8, 8);  // one past the source's width
    EXPECT_EQ(IsMemImgValid(&untouched), 0);
    ReleaseMemImg(&img);
    ReleaseMemImg(&img);  // a released record is ignored
    // Only the first release of img counted, so two references remain.
    EXPECT_EQ(a.Base->RefCount, 2);
    ReleaseMemImg(&a);
    ReleaseMemImg(&b);
    // Releasing the last view frees the base, so no tracked block is left.
    EXPECT_EQ(TrackedMemory.BlockCount, blocksBefore);

    // External pixels stay the caller's.
    std::vector<uint8_t> buffer(64 * 4);
    MEMIMG ext{};
    ASSERT_EQ(CreateMemImg(&ext, 4, 4, 64, 0, 1, 0, 0, 0, buffer.data()), 0);
    EXPECT_EQ(ext.Pixels, buffer.data());
    ReleaseMemImg(&ext);
    EXPECT_EQ(TrackedMemory.BlockCount, blocksBefore);
}

TEST(MemImgTest, ImagesOnTheCallersBase) {
    const int blocksBefore = TrackedMemory.BlockCount;
    // Described as CreateMemImg describes the same image, over the caller's
    // pixels, with nothing taken from the tracked heap.
    for (const int format : {MEMIMG_FORMAT_RGB565, MEMIMG_FORMAT_XRGB32}) {
        MEMIMG made{}, on{};
        MemImgBase base{};
        alignas(16) uint8_t pixels[8 * 32]{};
        ASSERT_EQ(CreateMemImg(&made, 8, 8, -1, 0, format, 0, 0, 0, nullptr), 0);
        // An unchanged IdCounter shows that no tracked allocation was made, not even one freed
        // again.
        const std::uint16_t allocationsBefore = TrackedMemory.IdCounter;
        // 256 bytes fit eight rows of a 32-byte pitch, the 32-bit default pitch for 8 pixels.
        ASSERT_EQ(CreateMemImgOnBase(&on, &base, 8, 8, format, pixels, sizeof pixels), 0);
        EXPECT_EQ(TrackedMemory.IdCounter, allocationsBefore);
        EXPECT_EQ(on.Base, &base);
        EXPECT_EQ(on.Pixels, pixels);
        EXPECT_EQ(base.Pitch, made.Base->Pitch);
        EXPECT_EQ(base.PitchLog2, made.Base->PitchLog2);
        EXPECT_EQ(base.PixelFormat, made.Base->PixelFormat);
        EXPECT_EQ(base.ImageFormat, format);
        EXPECT_EQ(base.UseAlpha | base.UsePalette | static_cast<int>(base.TransColor), 0);
        ReleaseMemImg(&made);
        // Releasing the view leaves the caller's base and pixels alone.
        ReleaseMemImg(&on);
        EXPECT_EQ(base.RefCount, 1);
        EXPECT_EQ(base.Pixels, pixels);
    }
    EXPECT_EQ(TrackedMemory.BlockCount, blocksBefore);

    MEMIMG image{};
    MemImgBase base{};
    uint8_t pixels[8 * 32]{};
    // One byte short of eight 32-byte rows is refused, as are format 7 and a null base.
    EXPECT_EQ(CreateMemImgOnBase(&image, &base, 8, 8, MEMIMG_FORMAT_XRGB32, pixels, sizeof pixels - 1), -1);
    EXPECT_EQ(CreateMemImgOnBase(&image, &base, 8, 8, 7, pixels, sizeof pixels), -1);
    EXPECT_EQ(CreateMemImgOnBase(&image, nullptr, 8, 8, MEMIMG_FORMAT_XRGB32, pixels, sizeof pixels), -1);
    EXPECT_EQ(IsMemImgValid(&image), 0);
    ASSERT_EQ(CreateMemImgOnBase(&image, &base, 8, 8, MEMIMG_FORMAT_XRGB32, pixels, sizeof pixels), 0);
    // A second placement over the now valid record is refused.
    EXPECT_EQ(CreateMemImgOnBase(&image, &base, 8, 8, MEMIMG_FORMAT_XRGB32, pixels, sizeof pixels), -1);
}

TEST(MemImgTest, ScreenAndZBufferImages) {
    MEMIMG screen{}, z{};
    screen.Magic = MEMIMG_MAGIC;  // a stale record is cleared first
    // Format -1 follows the screen's colour depth.
    const struct {
        int colorBits, format;
    } depths[] = {{16, MEMIMG_FORMAT_RGB565}, {32, MEMIMG_FORMAT_XRGB32}, {24, MEMIMG_FORMAT_XRGB32}};
    for (const auto& d : depths) {
        ASSERT_EQ(CreateMemImgForScreen(&screen, 8, 4, -1, d.colorBits), 0);
        EXPECT_EQ(screen.Base->ImageFormat, d.format) << d.colorBits;
        ReleaseMemImg(&screen);
    }
    // An explicit format wins over the screen depth.
    ASSERT_EQ(CreateMemImgForScreen(&screen, 8, 4, MEMIMG_FORMAT_XRGB32, 16), 0);
    EXPECT_EQ(screen.Base->ImageFormat, MEMIMG_FORMAT_XRGB32);
    ReleaseMemImg(&screen);
    ASSERT_EQ(CreateZBufferMemImg(&z, 8, 4), 0);
    EXPECT_EQ(z.Base->ImageFormat, MEMIMG_FORMAT_Z16);
    ReleaseMemImg(&z);
}

TEST(MemImgTest, FormatDescriptions) {
    // The second argument adds an alpha mask, 0xFF0000 in 16-bit and 0xFF000000 in 32-bit, and the
    // third turns format 1 into one byte per pixel.
    const ColorFormat* f0 = GetMemImgColorFormat(0, 0, 0);
    EXPECT_EQ(f0->ColorBitDepth, 16);
    EXPECT_EQ(f0->RedMask, 0xF800u);
    // Repeated calls return the same description, so pointers may be compared.
    EXPECT_EQ(GetMemImgColorFormat(0, 0, 0), f0);
    EXPECT_EQ(GetMemImgColorFormat(0, 1, 0)->BytesPerPixel, 4);
    EXPECT_EQ(GetMemImgColorFormat(0, 1, 0)->AlphaMask, 0xFF0000u);
    EXPECT_EQ(GetMemImgColorFormat(1, 1, 1)->BytesPerPixel, 1);
    EXPECT_EQ(GetMemImgColorFormat(1, 1, 0)->AlphaMask, 0xFF000000u);
    EXPECT_EQ(GetMemImgColorFormat(3, 0, 0)->BytesPerPixel, 2);
    EXPECT_EQ(GetMemImgColorFormat(2, 1, 1)->RedMask, 0xFFu);
    EXPECT_EQ(GetMemImgColorFormat(4, 0, 0), nullptr);
    EXPECT_EQ(GetMemImgDDPixelFormat(1, 0, 0)->dwRGBBitCount, 32u);
    // Format 3 is described as a single 16-bit mask with a dwSize of 0.
    EXPECT_EQ(GetMemImgDDPixelFormat(1, 0, 0)->dwSize, 32u);
    EXPECT_EQ(GetMemImgDDPixelFormat(3, 0, 0)->dwRBitMask, 0xFFFFu);
    EXPECT_EQ(GetMemImgDDPixelFormat(3, 0, 0)->dwSize, 0u);
    EXPECT_EQ(GetMemImgDDPixelFormat(-1, 0, 0), nullptr);
}

}  // namespace
