// The colour-converting blit: copies a rectangle between two pixel buffers of
// any two ColorFormats, with mirroring, alpha from a separate image, colour
// keys, palette remapping and dithering.
#pragma once

#include <cstdint>

#include "image/color_format.h"
#include "platform/kernel/win32.h"

// Returns -1 for an empty (or inverted) rectangle or a pixel size outside 1 to
// 4 bytes, the largest index copied for a palette-to-palette index copy, and 0
// otherwise. The caller keeps the rectangles inside the buffers.
int BltConvertColor(void* destPixels, int destPitch, const ColorFormat* destFormat, const void* srcPixels,
                    int srcPitch, const ColorFormat* srcFormat, const void* alphaPixels, int alphaPitch,
                    const ColorFormat* alphaFormat, int destX, int destY, const RECT* srcRect, int mirror,
                    int keyToAlpha, std::uint32_t keyColor, int ditherMode, int clearColor, int alphaFromRed,
                    int skipKey, int remapPalette);
