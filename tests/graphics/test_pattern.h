// The test picture: eight vertical bands of 80 pixels, each drawn row by row
// with lines clipped to its band by the draw area, in colours that change
// with the band and the row. The colour of a pixel is also computed here, so
// what a window shows can be checked pixel for pixel.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/draw2d/draw_state.h"
#include "morvel.h"

namespace test_pattern {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kBand = 80;

inline void Colour(int x, int y, int* r, int* g, int* b) {
    const int band = x / kBand;
    *r = (band * 32 + y) & 255;
    *g = (y * 2 + band * 16) & 255;
    *b = (255 - y / 2 - band * 8) & 255;
}

inline std::uint32_t Rgb(int x, int y) {
    int r, g, b;
    Colour(x, y, &r, &g, &b);
    return static_cast<std::uint32_t>(r << 16 | g << 8 | b);
}

// Draws the picture on the current draw target through the drawing state.
inline void Draw() {
    for (int band = 0; band < kWidth / kBand; ++band) {
        SetDrawAreaRect(band * kBand, 0, band * kBand + kBand, kHeight);
        for (int y = 0; y < kHeight; ++y) {
            int r, g, b;
            Colour(band * kBand, y, &r, &g, &b);
            DrawLineSegment(0, y, kWidth, y, MakeColorCode(r, g, b), 1);
        }
    }
    SetDrawAreaRect(0, 0, kWidth, kHeight);
}

// Writes 0x00RRGGBB pixels as a binary PPM (for looking at a picture).
inline void WritePpm(const std::string& path, const std::vector<std::uint32_t>& rgb, int width, int height) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    for (std::uint32_t p : rgb) {
        unsigned char c[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                              static_cast<unsigned char>(p)};
        std::fwrite(c, 1, 3, f);
    }
    std::fclose(f);
}

}  // namespace test_pattern
