// src/softrender/triangle3d/: perspective-correct 3D triangles: set-up,
// clipping, depth, texel runs and the per-mode pixel writers.
//
// Perspective-correct textured triangles with an optional 16-bit depth
// buffer, drawn onto MEMIMGs from pre-transformed vertices.
//
// Each pixel centre inside the triangle samples the texture at the
// perspective-correct (u, v), is tested against and written into the depth
// image when one is given, is coloured either by the context's brightness and
// blend parameter or by the interpolated vertex colours and alpha, and is
// blended in the context's blend mode. Triangles can first be clipped against
// the planes z = 0 and z = 1. Refusals are silent: a triangle that cannot be
// drawn leaves every image as it was.
#pragma once

#include <cstdint>

#include "softrender/draw/draw_context.h"
#include "softrender/draw/memimg.h"

// A pre-transformed vertex.
struct MemImgVertex {
    float x, y;          // destination pixels; pixel centres at .5
    float z;             // depth, 0.0 (near) to 1.0 (far)
    float rhw;           // 1 / w of the homogeneous position
    uint8_t b, g, r, a;  // vertex colour
    float u, v;          // texture position, 0.0 to 1.0 across the texture
};

// Flags of DrawMemImgTriangle3D.
//
// Skip texels of the texture's transparent colour; with an alpha texture,
// texels of alpha 255 count as opaque instead.
inline constexpr unsigned TRIANGLE3D_TRANSPARENT = 1u << 0;
// A pixel that passes the depth test stores its depth.
inline constexpr unsigned TRIANGLE3D_ZWRITE = 1u << 1;
// The depth-write setting of the pieces a clipped triangle is cut into.
inline constexpr unsigned TRIANGLE3D_PIECE_ZWRITE = 1u << 2;
// Shade by the interpolated vertex colours and alpha instead of the
// context's brightness and blend parameter.
inline constexpr unsigned TRIANGLE3D_VERTEX_COLOUR = 1u << 3;
// Clip against z = 0 and z = 1 first; the pieces are always shaded by
// their vertex colours.
inline constexpr unsigned TRIANGLE3D_ZCLIP = 1u << 4;

// Draws the triangle vertices[0..2] into dest, a 16-bit or 32-bit image
// without palette or alpha. zImage, when not null, is a 16-bit depth image of
// dest's size: a pixel is drawn when its depth is not greater than the stored
// one. texture (null: an 8 x 8 white texture, scaled by the brightness) has
// dest's format; the context's blend graph, when set, is at least as large as
// the texture and is read at each texel's position.
void DrawMemImgTriangle3D(const MemImgDrawContext& context, MEMIMG* dest, MEMIMG* zImage,
                          const MEMIMG* texture, const MemImgVertex vertices[3], unsigned flags);
