// Text for the title and result pictures, drawn with the engine's default
// face (IPA Gothic, found through fontconfig) by FreeType, as coverage masks
// that the painters colour, outline and light.
#pragma once

#include <string>
#include <vector>

#include "canvas.h"

struct TextMask {
    int width = 0, height = 0;
    std::vector<float> cover;  // 0..1, row by row
    float At(int x, int y) const {
        return x < 0 || y < 0 || x >= width || y >= height ? 0.0f
                                                           : cover[static_cast<std::size_t>(y) * width + x];
    }
};

// Renders UTF-8 text at a pixel size; `bold` thickens the outlines by that
// many pixels; `spacing` adds pixels after each character. A margin of
// `pad` pixels is left on every side for outlines and glows. Exits the
// program when the face cannot be found (the data cannot be made without it).
TextMask RenderText(const std::string& utf8, int pixelSize, float bold = 0, int spacing = 0, int pad = 8,
                    bool mono = false);

// Grows the mask by r pixels (a disk), for outlines.
TextMask Dilate(const TextMask& m, int r);
// Box blur of radius r applied three times (close to a Gaussian), for glows.
TextMask Blur(const TextMask& m, int r);

// Blends the mask onto the canvas with its top-left at (x, y), coloured by
// colour(u, v) where u, v are 0..1 across the mask.
template <class Colour>
void StampMask(Canvas& c, const TextMask& m, int x, int y, Colour colour, float opacity = 1) {
    for (int v = 0; v < m.height; ++v)
        for (int u = 0; u < m.width; ++u) {
            float a = m.At(u, v);
            if (a > 0) c.Blend(x + u, y + v, colour(u / float(m.width), v / float(m.height)), a * opacity);
        }
}
inline void StampMask(Canvas& c, const TextMask& m, int x, int y, Rgb colour, float opacity = 1) {
    StampMask(
        c, m, x, y, [&](float, float) { return colour; }, opacity);
}
// Adds the mask as light.
inline void GlowMask(Canvas& c, const TextMask& m, int x, int y, Rgb colour, float strength) {
    for (int v = 0; v < m.height; ++v)
        for (int u = 0; u < m.width; ++u) c.Add(x + u, y + v, colour, m.At(u, v) * strength);
}
