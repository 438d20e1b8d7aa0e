// Colour fills of the DirectDraw side write whole rows at once: every pixel
// size (8, 16, 24 and 32 bits), odd widths, rows that start at any byte and
// pitches with slack must give exactly what a pixel-by-pixel fill gives, and
// leave every byte outside the rectangle alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/ddraw/ddraw_internal.h"

namespace {

using platform_ddraw::FillPixels;
using platform_ddraw::PixelRect;

constexpr std::uint8_t kCanary = 0xA5;

// The fill as a pixel-by-pixel loop: the low bytes of the value, little end first.
void ReferenceFill(std::vector<std::uint8_t>& memory, std::size_t offset, int pitch, int width, int height,
                   int bytes, DWORD value) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int b = 0; b < bytes; ++b)
                memory[offset + static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * bytes +
                       b] = static_cast<std::uint8_t>(value >> (8 * b));
}

struct FillCase {
    int bits;
    DWORD value;
};

// Values whose bytes differ (the row pattern matters), and ones whose bytes
// are alike (a byte fill), with bits above the pixel size that must not land.
const FillCase kFillCases[] = {
    {8, 0x000000C3},  {8, 0xFFFFFF00},  {16, 0x0000F81F}, {16, 0xABCD7C1F},
    {16, 0x00000000}, {16, 0x0000FFFF}, {24, 0x00123456}, {24, 0xFF808080},
    {32, 0x00FF8040}, {32, 0x80FFFFFF}, {32, 0x00000000}, {32, 0x12345678},
};

TEST(DirectDrawFill, RowsMatchAPixelByPixelFillAtEveryWidthOffsetAndPitch) {
    const int widths[] = {1, 2, 3, 5, 7, 15, 16, 17, 31, 47, 48, 63, 64, 65, 97, 191, 192, 193, 641};
    for (const FillCase& fill : kFillCases) {
        const int bytes = fill.bits / 8;
        for (int width : widths) {
            for (int offset = 0; offset < 8; ++offset) {
                for (int slack : {0, 1, 3, 64}) {
                    const int height = 3;
                    const int pitch = width * bytes + slack;
                    // Room before and after the rectangle holds the canary.
                    const std::size_t size = static_cast<std::size_t>(pitch) * (height + 2) + 16;
                    std::vector<std::uint8_t> got(size, kCanary), want(size, kCanary);
                    const std::size_t start = static_cast<std::size_t>(pitch) + offset;
                    PixelRect rect;
                    rect.pixels = got.data() + start;
                    rect.pitch = pitch;
                    rect.width = width;
                    rect.height = height;
                    rect.layout.bits = fill.bits;
                    FillPixels(rect, fill.value);
                    ReferenceFill(want, start, pitch, width, height, bytes, fill.value);
                    ASSERT_EQ(got, want)
                        << fill.bits << " bits, value " << std::hex << fill.value << std::dec << ", width "
                        << width << ", offset " << offset << ", slack " << slack;
                }
            }
        }
    }
}

TEST(DirectDrawFill, AnEmptyRectangleWritesNothing) {
    std::vector<std::uint8_t> memory(64, kCanary);
    for (int bits : {8, 16, 24, 32}) {
        PixelRect rect;
        rect.pixels = memory.data() + 8;
        rect.pitch = 16;
        rect.layout.bits = bits;
        rect.width = 0;
        rect.height = 2;
        FillPixels(rect, 0x12345678);
        rect.width = 2;
        rect.height = 0;
        FillPixels(rect, 0x12345678);
    }
    EXPECT_EQ(memory, std::vector<std::uint8_t>(64, kCanary));
}

}  // namespace
