// Row loops shared by the colour-converting blit's paths: the rectangle's
// geometry, a per-pixel mapping loop specialised by pixel sizes, and the
// word-parallel loops of the hot 16- and 32-bit pairs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/color_format.h"

struct BlitGeometry {
    std::uint8_t* dest = nullptr;       // the rectangle's top-left destination pixel
    const std::uint8_t* src = nullptr;  // the rectangle's top-left source pixel
    int destPitch = 0;
    int srcPitch = 0;
    int destBpp = 0;
    int srcBpp = 0;
    int w = 0;
    int h = 0;
    bool mirror = false;

    std::uint8_t* DestRow(int y) const { return dest + static_cast<std::ptrdiff_t>(y) * destPitch; }
    const std::uint8_t* SrcRow(int y) const { return src + static_cast<std::ptrdiff_t>(y) * srcPitch; }
    BlitGeometry Unmirrored() const {
        BlitGeometry g = *this;
        g.mirror = false;
        return g;
    }
};

// Writes map(source value) for every pixel, mirrored when the geometry says so.
template <int SB, int DB, class Map>
void ForEachPixel(const BlitGeometry& g, Map map) {
    for (int y = 0; y < g.h; ++y) {
        const std::uint8_t* s = g.SrcRow(y);
        std::uint8_t* d = g.DestRow(y);
        if (g.mirror) {
            for (int x = 0; x < g.w; ++x)
                WritePixelValue(d + (g.w - 1 - x) * DB, DB, map(ReadPixelValue(s + x * SB, SB)));
        } else {
            for (int x = 0; x < g.w; ++x)
                WritePixelValue(d + x * DB, DB, map(ReadPixelValue(s + x * SB, SB)));
        }
    }
}

// R5G6B5 bits moved to the top of X8R8G8B8 bytes (no replication; top byte 0).
inline std::uint32_t Rgb565ToXrgbBits(std::uint32_t p) {
    return ((p & 0xF800) << 8) | ((p & 0x07E0) << 5) | ((p & 0x001F) << 3);
}

void ConvertRowsXrgb8888ToRgb565(const BlitGeometry& g);
void ConvertRowsRgb565ToXrgb8888(const BlitGeometry& g);
void ConvertRowsRgb565ToXrgb1555(const BlitGeometry& g);
void ConvertRowsXrgb1555ToRgb565(const BlitGeometry& g);
