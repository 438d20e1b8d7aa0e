/*
 * Tests of the GDI-style bitmap layer and of the conversion of a GraphImage to DIB rows. InfoBlock
 * and Header build the BITMAPINFO each call takes. Canvas gives a real 24-bit section to draw into
 * and read back with At, and ImageOver points a GraphImage at a vector the test owns. The two
 * resolver tests set a process-wide device resolver and put it back to nullptr before they end,
 * because each of them first expects a call on kWindowDc to fail while no resolver is set.
 */
#include <gtest/gtest.h>

#include <vector>

#include "image/dib_convert.h"
#include "image_test_util.h"
#include "platform/window/wingdi.h"
#include "system/services/memory.h"

namespace {

// A BITMAPINFO with room for 256 colour entries.
struct InfoBlock {
    // Aligned to 4 so the cast to BITMAPINFO lands on aligned fields; zero-initialised so every
    // header field and colour entry that Header leaves out is zero.
    alignas(4) std::uint8_t bytes[sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)] = {};
    BITMAPINFO* get() { return reinterpret_cast<BITMAPINFO*>(bytes); }
};

// Only size, width, height, planes, depth and compression are set. A negative height asks for
// top-down rows, as Canvas and several tests use it.
InfoBlock Header(int width, int height, int bits, DWORD compression = BI_RGB) {
    InfoBlock b;
    BITMAPINFOHEADER& h = b.get()->bmiHeader;
    h.biSize = 40, h.biWidth = width, h.biHeight = height, h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bits), h.biCompression = compression;
    return b;
}

// A 24-bit top-down section of the given size, selected into a new DC.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    std::uint8_t* bits = nullptr;
    int stride = 0;
    // Passing -h makes the section top-down, so row y starts at bits + y * stride. The stride
    // rounds the row up to 4 bytes: a width of 3 gives 9 bytes, stored as 12. Nothing here checks
    // that the DC or section was created.
    Canvas(int w, int h) {
        dc = CreateCompatibleDC(nullptr);
        InfoBlock info = Header(w, -h, 24);
        void* p = nullptr;
        bitmap = CreateDIBSection(dc, info.get(), DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<std::uint8_t*>(p);
        stride = (w * 3 + 3) / 4 * 4;
        previous = SelectObject(dc, bitmap);
    }
    // The old object is selected back first: CreateQueryAndDelete shows DeleteObject fails while
    // the bitmap is still selected.
    ~Canvas() {
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // Reads the blue, green and red bytes as one value with red on top, so a colour entry of blue
    // 0x10, green 0x20, red 0x30 reads as 0x302010.
    std::uint32_t At(int x, int y) const { return ReadPixelValue(bits + y * stride + x * 3, 3); }
};

// Resizes px to pitch * h zero bytes and points the image at it; px must outlive the image, and a
// later call on the same vector replaces the buffer.
GraphImage ImageOver(const ColorFormat& f, int w, int h, int pitch, std::vector<std::uint8_t>& px) {
    GraphImage image{};
    image.Format = f;
    image.Width = w, image.Height = h, image.Pitch = pitch;
    px.assign(static_cast<std::size_t>(pitch) * h, 0);
    image.Pixels = px.data();
    return image;
}

}  // namespace

TEST(DibSection, CreateQueryAndDelete) {
    InfoBlock info = Header(5, 3, 24);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(bits, nullptr);
    BITMAP b{};
    // GetObjectA returns the number of bytes it wrote.
    EXPECT_EQ(GetObjectA(bitmap, sizeof(b), &b), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(b.bmWidth, 5);
    EXPECT_EQ(b.bmHeight, 3);
    // 5 pixels of 3 bytes is 15, rounded up to 16.
    EXPECT_EQ(b.bmWidthBytes, 16);
    EXPECT_EQ(b.bmBitsPixel, 24);
    EXPECT_EQ(b.bmBits, bits);

    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ stock = SelectObject(dc, bitmap);
    ASSERT_NE(stock, nullptr);
    EXPECT_FALSE(DeleteObject(bitmap));  // still selected
    // Selecting the stock object back returns the bitmap that was selected.
    EXPECT_EQ(SelectObject(dc, stock), bitmap);
    EXPECT_TRUE(DeleteDC(dc));
    // A second delete of the same handle fails, for DCs and bitmaps alike.
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(GetObjectA(bitmap, sizeof(b), &b), 0);

    // A zero width is refused, and so are RLE8 rows, which a section cannot hold.
    InfoBlock bad = Header(0, 3, 24);
    EXPECT_EQ(CreateDIBSection(nullptr, bad.get(), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    bad = Header(4, 4, 8, BI_RLE8);
    EXPECT_EQ(CreateDIBSection(nullptr, bad.get(), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST(DibSection, SetDIBitsConvertsEveryDepth) {
    Canvas canvas(3, 2);
    // 1-bit bottom-up: the first row in memory is the picture's bottom row.
    InfoBlock mono = Header(3, 2, 1);
    mono.get()->bmiColors[0] = {0x10, 0x20, 0x30, 0};
    mono.get()->bmiColors[1] = {0xFF, 0xFF, 0xFF, 0};
    // Rows are padded to 4 bytes. The first row, 0xA0, gives indices 1, 0, 1 to the bottom row;
    // the second, 0x40, gives 0, 1, 0 to the top row, matching the four checks below.
    const std::uint8_t monoRows[8] = {0xA0, 0, 0, 0, 0x40, 0, 0, 0};
    // The return value is the number of scan lines drawn.
    ASSERT_EQ(SetDIBitsToDevice(canvas.dc, 0, 0, 3, 2, 0, 0, 0, 2, monoRows, mono.get(), DIB_RGB_COLORS), 2);
    EXPECT_EQ(canvas.At(0, 0), 0x302010u);
    EXPECT_EQ(canvas.At(1, 0), 0xFFFFFFu);
    EXPECT_EQ(canvas.At(0, 1), 0xFFFFFFu);
    EXPECT_EQ(canvas.At(1, 1), 0x302010u);

    // 16-bit bit fields (R5G6B5), top-down.
    InfoBlock fields = Header(3, -2, 16, BI_BITFIELDS);
    const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(fields.get()->bmiColors, masks, sizeof(masks));
    // 3 pixels of 2 bytes pad to 8 bytes a row. 0xFFFF sets every mask bit, so it reads as white.
    std::uint16_t rgb565[2][4] = {{0xF800, 0x07E0, 0x001F, 0}, {0xFFFF, 0, 0, 0}};
    ASSERT_EQ(SetDIBitsToDevice(canvas.dc, 0, 0, 3, 2, 0, 0, 0, 2, rgb565, fields.get(), DIB_RGB_COLORS), 2);
    EXPECT_EQ(canvas.At(0, 0), 0xFF0000u);
    EXPECT_EQ(canvas.At(1, 0), 0x00FF00u);
    EXPECT_EQ(canvas.At(2, 0), 0x0000FFu);
    EXPECT_EQ(canvas.At(0, 1), 0xFFFFFFu);

    // 32-bit BI_RGB, with a destination offset clipped at the canvas edge.
    InfoBlock rgb32 = Header(2, -1, 32);
    const std::uint32_t px[2] = {0x00ABCDEF, 0x00123456};
    // Drawn at x 2 on a 3-wide canvas, only the first source pixel lands; one line is still
    // reported.
    ASSERT_EQ(SetDIBitsToDevice(canvas.dc, 2, 1, 2, 1, 0, 0, 0, 1, px, rgb32.get(), DIB_RGB_COLORS), 1);
    EXPECT_EQ(canvas.At(2, 1), 0xABCDEFu);

    // A DC without a section, or compressed rows, draw nothing.
    HDC empty = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SetDIBitsToDevice(empty, 0, 0, 2, 1, 0, 0, 0, 1, px, rgb32.get(), DIB_RGB_COLORS), 0);
    DeleteDC(empty);
    InfoBlock rle = Header(2, 1, 8, BI_RLE8);
    // The RLE8 header is refused even though the DC has a section.
    EXPECT_EQ(SetDIBitsToDevice(canvas.dc, 0, 0, 2, 1, 0, 0, 0, 1, px, rle.get(), DIB_RGB_COLORS), 0);
}

TEST(DibSection, StretchScalesAndMirrors) {
    Canvas canvas(4, 2);
    InfoBlock info = Header(2, -1, 24);
    // Two 24-bit pixels padded to 8 bytes: the first has blue 1, the second blue 2. Stretching 2 x
    // 1 to 4 x 2 gives each pixel a 2 x 2 block.
    const std::uint8_t row[8] = {1, 0, 0, 2, 0, 0, 0, 0};
    ASSERT_NE(StretchDIBits(canvas.dc, 0, 0, 4, 2, 0, 0, 2, 1, row, info.get(), DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(canvas.At(0, 0), 1u);
    EXPECT_EQ(canvas.At(1, 1), 1u);
    EXPECT_EQ(canvas.At(2, 0), 2u);
    EXPECT_EQ(canvas.At(3, 1), 2u);
    // The source starts at x 1 with width -2, so it is read right to left and the canvas row gets
    // 2 then 1.
    ASSERT_NE(StretchDIBits(canvas.dc, 0, 0, 2, -1, 1, 0, -2, 1, row, info.get(), DIB_RGB_COLORS, SRCCOPY),
              0);
    EXPECT_EQ(canvas.At(0, 0), 2u);
    EXPECT_EQ(canvas.At(1, 0), 1u);
    // A raster operation of 0 draws nothing and returns 0.
    EXPECT_EQ(StretchDIBits(canvas.dc, 0, 0, 2, 1, 0, 0, 2, 1, row, info.get(), DIB_RGB_COLORS, 0), 0);
}

TEST(DibSection, GetDIBitsReadsRows) {
    Canvas canvas(2, 2);
    // The canvas is top-down, so byte 0 is the top-left pixel's blue; stride + 5 is the red byte
    // of the second pixel in row 1.
    canvas.bits[0] = 9;                  // top-left blue
    canvas.bits[canvas.stride + 5] = 7;  // bottom-right red
    // With a depth of 0 and no buffer, GetDIBits fills the header with the section's size and
    // depth.
    InfoBlock query = Header(0, 0, 0);
    EXPECT_EQ(GetDIBits(canvas.dc, canvas.bitmap, 0, 2, nullptr, query.get(), DIB_RGB_COLORS), 2);
    EXPECT_EQ(query.get()->bmiHeader.biWidth, 2);
    EXPECT_EQ(query.get()->bmiHeader.biBitCount, 24);

    // A positive height asks for bottom-up rows: out[0..1] is the bottom row and out[2..3] the
    // top, so out[1] is bottom-right red and out[2] top-left blue.
    InfoBlock want = Header(2, 2, 32);  // bottom-up
    std::uint32_t out[4] = {};
    ASSERT_EQ(GetDIBits(canvas.dc, canvas.bitmap, 0, 2, out, want.get(), DIB_RGB_COLORS), 2);
    EXPECT_EQ(out[1], 0x070000u);  // bottom row first
    EXPECT_EQ(out[2], 0x000009u);
}

TEST(DibConvert, PaletteImageStride) {
    std::vector<std::uint8_t> px;
    GraphImage image = ImageOver(Palette(), 6, 2, 8, px);
    image.Format.Palette[1] = {1, 2, 3, 0};
    InfoBlock info;
    void* rows = nullptr;
    // 0 means the image's own rows serve as the DIB; 1 means a copy was allocated, which the
    // caller frees with TrackedFree.
    EXPECT_EQ(ConvertGraphImageToDIB(&image, info.get(), &rows, 0, 0), 0);
    EXPECT_EQ(rows, image.Pixels);
    EXPECT_EQ(info.get()->bmiHeader.biHeight, -2);
    EXPECT_EQ(info.get()->bmiHeader.biBitCount, 8);
    // The palette entry's third value becomes rgbRed.
    EXPECT_EQ(info.get()->bmiColors[1].rgbRed, 3);
    EXPECT_EQ(ConvertGraphImageToDIB(&image, info.get(), &rows, 1, 0), 1);
    EXPECT_NE(rows, image.Pixels);
    TrackedFree(rows);

    // A pitch of 5 does not match the DIB stride of 8, so the rows are copied: r[4] is the last
    // pixel of row 0 (5) and r[8] the first of row 1 (6).
    image = ImageOver(Palette(), 5, 2, 5, px);
    for (int i = 0; i < 10; ++i) px[i] = static_cast<std::uint8_t>(i + 1);
    ASSERT_EQ(ConvertGraphImageToDIB(&image, info.get(), &rows, 0, 0), 1);
    const auto* r = static_cast<const std::uint8_t*>(rows);
    EXPECT_EQ(r[4], 5);
    EXPECT_EQ(r[8], 6);  // second row at stride 8
    TrackedFree(rows);
}

TEST(DibConvert, TrueColourImages) {
    std::vector<std::uint8_t> px;
    GraphImage image = ImageOver(Rgb888(), 5, 1, 16, px);
    InfoBlock info;
    void* rows = nullptr;
    // 5 pixels of 3 bytes round up to a pitch of 16, which matches the DIB stride, so no copy is
    // made.
    EXPECT_EQ(ConvertGraphImageToDIB(&image, info.get(), &rows, 0, 0), 0);
    EXPECT_EQ(rows, image.Pixels);

    image = ImageOver(Xrgb8888(), 3, 1, 12, px);
    WritePixelValue(px.data(), 4, 0xFF102030);
    // The 32-bit image becomes a 24-bit copy: blue, green and red are kept in that order and the
    // top byte is dropped.
    ASSERT_EQ(ConvertGraphImageToDIB(&image, info.get(), &rows, 0, 0), 1);
    EXPECT_EQ(info.get()->bmiHeader.biBitCount, 24);
    const auto* r = static_cast<const std::uint8_t*>(rows);
    EXPECT_EQ(r[0], 0x30);
    EXPECT_EQ(r[1], 0x20);
    EXPECT_EQ(r[2], 0x10);
    TrackedFree(rows);

    image = ImageOver(Palette(), 2, 1, 4, px);
    image.Format.Palette[0] = {0x40, 0x80, 0xFF, 0};
    // With a last argument of 1, the palette image comes out as a copy with the entry's values in
    // place of its index.
    ASSERT_EQ(ConvertGraphImageToDIB(&image, info.get(), &rows, 0, 1), 1);
    r = static_cast<const std::uint8_t*>(rows);
    EXPECT_EQ(r[0], 0x40);
    EXPECT_EQ(r[2], 0xFF);
    TrackedFree(rows);
}

TEST(DibConvert, CreateDIBGraphKeepsPaletteAndMirrors) {
    InfoBlock info = Header(3, -1, 8);
    for (int i = 0; i < 3; ++i) info.get()->bmiColors[i] = {static_cast<BYTE>(i * 10), 0, 0, 0};
    // 3 one-byte pixels padded to 4.
    const std::uint8_t rows[4] = {0, 1, 2, 0};
    for (int mirror = 0; mirror < 2; ++mirror) {
        HBITMAP bitmap = CreateDIBGraph(info.get(), rows, mirror, nullptr);
        ASSERT_NE(bitmap, nullptr);
        BITMAP b{};
        GetObjectA(bitmap, sizeof(b), &b);
        EXPECT_EQ(b.bmBitsPixel, 8);
        const auto* bits = static_cast<const std::uint8_t*>(b.bmBits);
        // Mirroring reverses the pixels within the row; the 8-bit depth is kept either way.
        if (mirror) {
            EXPECT_EQ(bits[0], 2);
            EXPECT_EQ(bits[2], 0);
        } else {
            EXPECT_EQ(bits[0], 0);
            EXPECT_EQ(bits[2], 2);
        }
        DeleteObject(bitmap);
    }
}

TEST(DibConvert, CreateDIBGraphBottomUpBecomesTopDown) {
    InfoBlock info = Header(1, 2, 24);
    // Two 24-bit rows of one pixel, each padded to 4 bytes.
    const std::uint8_t rows[8] = {1, 1, 1, 0, 2, 2, 2, 0};  // bottom row first
    HBITMAP bitmap = CreateDIBGraph(info.get(), rows, 0, nullptr);
    ASSERT_NE(bitmap, nullptr);
    BITMAP b{};
    GetObjectA(bitmap, sizeof(b), &b);
    const auto* bits = static_cast<const std::uint8_t*>(b.bmBits);
    EXPECT_EQ(bits[0], 2);  // the section is top-down
    EXPECT_EQ(bits[4], 1);
    DeleteObject(bitmap);

    ColorFormat format = Rgb565();
    // Given a format, the section takes that format's depth, 16 bits for 5:6:5, instead of the
    // source's 24.
    bitmap = CreateDIBGraph(info.get(), rows, 0, &format);
    ASSERT_NE(bitmap, nullptr);
    GetObjectA(bitmap, sizeof(b), &b);
    EXPECT_EQ(b.bmBitsPixel, 16);
    DeleteObject(bitmap);
}

namespace {
// The fake window's 2 x 2 pixels of 32 bits. kWindowDc is a handle value that only ResolveWindow
// recognises.
std::uint32_t g_WindowPixels[2 * 2];
HDC const kWindowDc = reinterpret_cast<HDC>(static_cast<std::uintptr_t>(0x5000));
BOOL ResolveWindow(HDC dc, GdiPixelTarget* target) {
    if (dc != kWindowDc) return FALSE;
    *target = {g_WindowPixels, 2, 2, 8, 32, 0xFF0000, 0xFF00, 0xFF};
    return TRUE;
}
}  // namespace

TEST(DibSection, TransfersReachResolvedDeviceContexts) {
    InfoBlock info = Header(1, -1, 24);
    const std::uint8_t pixel[4] = {0x30, 0x20, 0x10, 0};
    EXPECT_EQ(StretchDIBits(kWindowDc, 0, 0, 2, 2, 0, 0, 1, 1, pixel, info.get(), DIB_RGB_COLORS, SRCCOPY),
              0);  // no resolver yet
    SetGdiDeviceTargetResolver(ResolveWindow);
    // Once resolved, the 1 x 1 source stretched to 2 x 2 fills all four window pixels with red
    // 0x10, green 0x20, blue 0x30.
    EXPECT_NE(StretchDIBits(kWindowDc, 0, 0, 2, 2, 0, 0, 1, 1, pixel, info.get(), DIB_RGB_COLORS, SRCCOPY),
              0);
    // Cleared before the checks, so that a failed expectation cannot leave the resolver set for
    // other tests.
    SetGdiDeviceTargetResolver(nullptr);
    for (std::uint32_t p : g_WindowPixels) EXPECT_EQ(p, 0x102030u);
}

TEST(DibSection, CompatibleBitmapsTakeTheDevicesLayout) {
    EXPECT_EQ(CreateCompatibleBitmap(kWindowDc, 2, 2), nullptr) << "no resolver: the device is unknown";
    SetGdiDeviceTargetResolver(ResolveWindow);
    // A zero-sized bitmap is refused even when the device is known.
    EXPECT_EQ(CreateCompatibleBitmap(kWindowDc, 0, 2), nullptr);
    g_WindowPixels[0] = 0x112233, g_WindowPixels[3] = 0x445566;
    HBITMAP bitmap = CreateCompatibleBitmap(kWindowDc, 2, 2);
    ASSERT_NE(bitmap, nullptr);
    BITMAP b{};
    GetObjectA(bitmap, sizeof(b), &b);
    EXPECT_EQ(b.bmWidth, 2);
    EXPECT_EQ(b.bmHeight, 2);
    // The bitmap takes the window's 32-bit depth.
    EXPECT_EQ(b.bmBitsPixel, 32);
    // The window's picture through the bitmap, read out as 5:6:5.
    HDC memory = CreateCompatibleDC(kWindowDc);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    EXPECT_TRUE(BitBlt(memory, 0, 0, 2, 2, kWindowDc, 0, 0, SRCCOPY));
    SelectObject(memory, previous);
    // The resolver is cleared before the read, which goes through the memory DC and its bitmap,
    // not the window.
    SetGdiDeviceTargetResolver(nullptr);
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } want{};
    // The anonymous struct lays out a header followed by three masks, as BITMAPINFO with
    // BI_BITFIELDS expects.
    want.header = Header(2, -2, 16, BI_BITFIELDS).get()->bmiHeader;
    want.masks[0] = 0xF800, want.masks[1] = 0x07E0, want.masks[2] = 0x001F;
    std::uint16_t out[4] = {};
    ASSERT_EQ(GetDIBits(memory, bitmap, 0, 2, out, reinterpret_cast<BITMAPINFO*>(&want), DIB_RGB_COLORS), 2);
    // Each channel keeps only its top bits: 5 for red and blue, 6 for green.
    EXPECT_EQ(out[0], (0x11 >> 3) << 11 | (0x22 >> 2) << 5 | (0x33 >> 3));
    EXPECT_EQ(out[3], (0x44 >> 3) << 11 | (0x55 >> 2) << 5 | (0x66 >> 3));
    DeleteDC(memory);
    EXPECT_TRUE(DeleteObject(bitmap));
}
