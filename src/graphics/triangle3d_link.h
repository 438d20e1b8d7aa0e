// The software 3D triangle rasteriser as the 2D path calls it (vertex
// polygons and wide lines). The rasteriser is built beside this part of the
// graphics core; until its header is in the tree, the declarations below
// stand in for it with the same names and layout, and the stand-in draw in
// triangle3d_link.cpp draws nothing.
#pragma once

#if __has_include("softrender/triangle3d.h")
#include "softrender/triangle3d.h"
#define MORVEL_TRIANGLE3D_STANDIN 0
#else
#define MORVEL_TRIANGLE3D_STANDIN 1

#include <cstdint>

#include "softrender/draw_context.h"
#include "softrender/memimg.h"

// STAND-IN until the rasteriser lands: a pre-transformed vertex.
struct MemImgVertex {
    float x, y;          // destination pixels
    float z;             // depth, 0.0 (near) to 1.0 (far)
    float rhw;           // 1 / w of the homogeneous position
    uint8_t b, g, r, a;  // vertex colour
    float u, v;          // texture position, 0.0 to 1.0 across the texture
};

inline constexpr unsigned TRIANGLE3D_TRANSPARENT = 1u << 0;
inline constexpr unsigned TRIANGLE3D_ZWRITE = 1u << 1;
inline constexpr unsigned TRIANGLE3D_PIECE_ZWRITE = 1u << 2;
inline constexpr unsigned TRIANGLE3D_VERTEX_COLOUR = 1u << 3;
inline constexpr unsigned TRIANGLE3D_ZCLIP = 1u << 4;

// STAND-IN until the rasteriser lands: draws nothing.
void DrawMemImgTriangle3D(const MemImgDrawContext& context, MEMIMG* dest, MEMIMG* zImage,
                          const MEMIMG* texture, const MemImgVertex vertices[3], unsigned flags);
#endif

static_assert(sizeof(MemImgVertex) == 28, "a vertex is 28 bytes, as Direct3D's textured vertex");
