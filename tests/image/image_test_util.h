// Helpers shared by the image tests: format builders by name and small
// pixel buffers.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "image/color_format.h"

// Wraps BuildColorFormat, taking the pixel size in bits and one mask per channel, with 0 where a
// channel is absent.
inline ColorFormat MakeFormat(int bits, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    ColorFormat f{};
    BuildColorFormat(&f, bits, r, g, b, a);
    return f;
}
// Red takes the top 5 bits, green the middle 6 and blue the low 5 of a 16-bit pixel.
inline ColorFormat Rgb565() { return MakeFormat(16, 0xF800, 0x07E0, 0x001F, 0); }
inline ColorFormat Xrgb1555() { return MakeFormat(16, 0x7C00, 0x03E0, 0x001F, 0); }
// Differs from Xrgb1555 only by claiming the top bit, 0x8000, as alpha.
inline ColorFormat Argb1555() { return MakeFormat(16, 0x7C00, 0x03E0, 0x001F, 0x8000); }
inline ColorFormat Xrgb8888() {
    ColorFormat f{};
    BuildRgb32ColorFormat(&f);
    return f;
}
inline ColorFormat Argb8888() {
    ColorFormat f{};
    BuildArgb32ColorFormat(&f);
    return f;
}
inline ColorFormat Rgb888() {
    ColorFormat f{};
    BuildRgb24ColorFormat(&f);
    return f;
}
inline ColorFormat Palette() {
    ColorFormat f{};
    BuildPaletteColorFormat(&f);
    return f;
}
inline ColorFormat GrayPalette() {
    ColorFormat f{};
    BuildGrayPaletteColorFormat(&f);
    return f;
}

// A row of pixel values stored little-endian at the format's pixel size.
inline std::vector<std::uint8_t> PackRow(const std::vector<std::uint32_t>& values, int bpp) {
    // Here bpp counts bytes per pixel: three values at bpp 2 take 6 bytes.
    std::vector<std::uint8_t> bytes(values.size() * bpp);
    for (std::size_t i = 0; i < values.size(); ++i) WritePixelValue(&bytes[i * bpp], bpp, values[i]);
    return bytes;
}
inline std::vector<std::uint32_t> UnpackRow(const std::vector<std::uint8_t>& bytes, int bpp) {
    // Integer division drops a trailing partial pixel: 7 bytes at bpp 2 give 3 values.
    std::vector<std::uint32_t> values(bytes.size() / bpp);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = ReadPixelValue(&bytes[i * bpp], bpp);
    return values;
}
