// What a software draw takes from its caller besides the images: where it may
// draw, how it blends, how bright, and through which blend graph. The caller
// owns the record and every draw only reads it, so one context can serve any
// number of draws, on any number of threads at once.
#pragma once
#include <climits>
#include <cstdint>

#include "morvel.h"  // MORVEL_BLEND_*
#include "platform/kernel/win32.h"
#include "softrender/draw/memimg.h"
#include "softrender/kernels/blend_tables.h"

// The border table of a context without a blend graph, worked out once at
// compile time: contexts are made for every draw.
inline constexpr BlendGraphBorderTable kDefaultBlendGraphBorder = BuildBlendGraphBorderTable(0, 0);

struct MemImgDrawContext {
    // Clip rectangle in destination pixels, right and bottom exclusive. Every
    // draw also keeps to its destination, so the default clips nothing.
    RECT DrawArea = {0, 0, INT_MAX, INT_MAX};
    // One of the MORVEL_BLEND_* modes; modes the renderer has no loops for
    // draw nothing.
    int BlendMode = MORVEL_BLEND_NONE;
    // 0..255; draws count values outside as the nearer end.
    int BlendParam = 255;
    // 0x00RRGGBB; 0x00FFFFFF draws unscaled.
    uint32_t DrawBright = 0x00FFFFFF;
    // Format-2 mask read under each source pixel of an image draw, at least
    // as large as the source; null for none.
    const MEMIMG* BlendGraph = nullptr;
    // Opacity of each mask value; read only with a blend graph. The caller
    // keeps the table (256 bytes) alive and unchanged while the context
    // draws, so that making a context per draw copies no table.
    const BlendGraphBorderTable* BlendGraphBorder = &kDefaultBlendGraphBorder;
};
