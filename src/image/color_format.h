// Pixel formats: the ColorFormat record, its builders, and the conversions
// between colours and pixel values that every image transfer rests on.
#pragma once

#include <cstdint>

#include "morvel.h"  // PaletteEntry, ColorFormat, BuildColorFormat, MakeRGBPixelFormat

struct DDPIXELFORMAT;

int BuildPaletteColorFormat(ColorFormat* format);
int BuildGrayPaletteColorFormat(ColorFormat* format);
int BuildRgb32ColorFormat(ColorFormat* format);   // X8R8G8B8
int BuildArgb32ColorFormat(ColorFormat* format);  // A8R8G8B8
int BuildRgb24ColorFormat(ColorFormat* format);   // R8G8B8
int BuildColorFormatFromPixelFormat(const DDPIXELFORMAT* pixelFormat, ColorFormat* format);
void UpdateColorFormatSpareMask(ColorFormat* format);
int IsSameColorFormat(const ColorFormat* a, const ColorFormat* b);

std::uint32_t PackColorValue(const ColorFormat* format, int r, int g, int b, int a);
std::uint32_t ConvertColorValue(const ColorFormat* dest, const ColorFormat* src, std::uint32_t value);
int UnpackColorValue(const ColorFormat* format, std::uint32_t value, int* r, int* g, int* b, int* a);
int GetColorDitherMode();

// Index of the palette entry nearest to an 8-bit colour (lowest index on ties).
int FindNearestPaletteEntry(const PaletteEntry* palette, int r, int g, int b);

// A palette entry as its 32-bit value.
inline std::uint32_t PaletteEntryValue(const PaletteEntry& e) {
    return static_cast<std::uint32_t>(e.Extra) << 24 | static_cast<std::uint32_t>(e.Red) << 16 |
           static_cast<std::uint32_t>(e.Green) << 8 | e.Blue;
}

// Little-endian pixel values of 1 to 4 bytes.
inline std::uint32_t ReadPixelValue(const std::uint8_t* p, int bytesPerPixel) {
    switch (bytesPerPixel) {
    case 1: return p[0];
    case 2: return static_cast<std::uint32_t>(p[0] | p[1] << 8);
    case 3: return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
    default:
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
}

inline void WritePixelValue(std::uint8_t* p, int bytesPerPixel, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    if (bytesPerPixel > 1) p[1] = static_cast<std::uint8_t>(v >> 8);
    if (bytesPerPixel > 2) p[2] = static_cast<std::uint8_t>(v >> 16);
    if (bytesPerPixel > 3) p[3] = static_cast<std::uint8_t>(v >> 24);
}
