// Test images for the affine drawers: the draw tests' MEMIMG records, made
// without padding (pitch = width x bytes per pixel) so the sanitizers catch
// any read or write one byte outside an image.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "softrender/affine/affine_draw.h"
#include "softrender/draw/draw_context.h"
#include "softrender/draw/memimg.h"
#include "softrender/test_images.h"

// The drawing context a test draws with: the whole target as draw area, no
// blend graph yet, every mask value fully opaque.
inline MemImgDrawContext AffineContext(int mode, int param, uint32_t bright, int width, int height) {
    MemImgDrawContext context;
    context.BlendMode = mode;
    context.BlendParam = param;
    context.DrawBright = bright;
    context.DrawArea = {0, 0, width, height};
    return context;
}
