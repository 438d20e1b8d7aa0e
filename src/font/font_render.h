// Measuring a Shift-JIS string in a font, and drawing it through the font's
// glyph cache into a software image.
#pragma once

#include <cstdint>

#include "platform/kernel/win32.h"
#include "softrender/draw/memimg.h"

constexpr int FONT_RENDER_MEASURE = 0;
constexpr int FONT_RENDER_DRAW = 1;

// Measures (mode 0) or draws (mode 1) length bytes of text (-1: all) with
// the line's (or, vertical, the column's) top-left corner at (x, y). Draws
// write into target, clipped to clip (right and bottom exclusive) and to the
// image; colours are pixel values of the screen format, scaled by the draw
// brightness. transparent 1 keeps the target where a character has no
// coverage, 0 writes 0 there. sizeOut, when given, receives {advance, line
// height} (vertical: {line height, advance}). Returns the advance in pixels,
// 0 for an empty text, -1 for an invalid font or while fonts cannot draw.
int RenderFontString(int mode, int x, int y, int scaleFlag, double xScale, double yScale, const char* text,
                     std::uint32_t colour, MEMIMG* target, const RECT* clip, int transparent, int fontHandle,
                     std::uint32_t edgeColour, int length, int vertical, int* sizeOut);

// The pixel values a draw writes for the text and its edge: each colour
// split into red, green and blue in the screen format, scaled by the draw
// brightness, packed again and stripped of the bits black sets (spare and
// alpha bits), so no writer puts stray bits into the target.
// The same channels packed as 0xAARRGGBB (alpha 255) are the brightness the
// texture cache's white characters are drawn with.
struct TextWorkingColours {
    std::uint32_t Text, Edge;
    std::uint32_t TextBright = 0, EdgeBright = 0;
};
TextWorkingColours MakeTextWorkingColours(std::uint32_t colour, std::uint32_t edgeColour);

// RenderFontString with the working colours made already: a draw into an
// image whose format is not the screen's gets them converted first.
int RenderFontStringInColours(int mode, int x, int y, int scaleFlag, double xScale, double yScale,
                              const char* text, const TextWorkingColours& colours, MEMIMG* target,
                              const RECT* clip, int transparent, int fontHandle, int length, int vertical,
                              int* sizeOut);
