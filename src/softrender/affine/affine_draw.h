// src/softrender/affine/: affine drawers: rotated, scaled and mirrored images,
// images on four free corners, and textured or flat triangles.
//
// Affine drawing onto MEMIMGs: textured or flat-colour triangles, images on
// four free corners, and images rotated, scaled and mirrored about a centre.
// Every draw honours the context's draw area, blend mode and parameter, draw
// brightness and (for textured draws) blend graph; refusals are silent and
// leave the destination as it was.
#pragma once

#include <cstdint>

#include "softrender/affine/affine_geometry.h"
#include "softrender/draw/draw_context.h"
#include "softrender/draw/memimg.h"

// Draws a triangle of src (null: a flat triangle in colour, a pixel value of
// dest's format) into dest. The context's blend graph, used with a source
// only, is an 8-bit image at least as large as src, read at each texel's
// position.
void DrawMemImgTriangle(const MemImgDrawContext& context, MEMIMG* dest, const MEMIMG* src,
                        const MemImgTriangle* triangle, int transFlag, uint32_t colour);

// Draws the whole of src onto four corners x1, y1 .. x4, y4 of dest (src's
// top-left, top-right, bottom-left and bottom-right) as two triangles.
void DrawMemImgQuad(const MemImgDrawContext& context, MEMIMG* dest, const MEMIMG* src, const int corners[8],
                    int transFlag);

// Draws the whole of src turned by angle (radians, clockwise on screen) and
// scaled by scale about destination pixel (x, y); turnFlag mirrors it left
// to right.
void DrawMemImgRotate(const MemImgDrawContext& context, MEMIMG* dest, const MEMIMG* src, int x, int y,
                      float angle, float scale, int transFlag, int turnFlag);
