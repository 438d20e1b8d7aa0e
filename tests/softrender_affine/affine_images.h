// Test images for the affine drawers: the draw tests' MEMIMG records, made
// without padding (pitch = width x bytes per pixel) so the sanitizers catch
// any read or write one byte outside an image.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "graphics/draw_state.h"
#include "softrender/affine_draw.h"
#include "softrender/blend_tables.h"
#include "softrender/memimg.h"
#include "softrender/test_images.h"

// Sets the drawing state a test draws with: the whole target as draw area.
inline void SetAffineState(int mode, int param, uint32_t bright, int width, int height) {
    static const bool tables = (BuildMemImgBlendTables(), true);
    (void)tables;
    SetDrawBlendState(mode, param);
    SetDrawBrightnessPacked(bright);
    SetDrawAreaWithin(0, 0, width, height, width, height);
    BuildBlendGraphBorderTable(0, 0);
}
