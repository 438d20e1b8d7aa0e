// The Direct3D draws of texture graphs the front ends choose: at a point,
// stretched, rotated and scaled about the centre, and on free
// quadrilaterals. Each puts two triangles per piece into the vertex batch
// (or draws them at once where a piece needs its own shape), 0 or -1;
// nothing is drawn (0) while the draw target cannot take device drawing.
#pragma once

#include "graphics/d3d/d3d_device.h"

struct GraphRecord;

int G_D3D_DrawGraphAtPoint(int x, int y, float xf, float yf, const GraphRecord* graph, int transFlag,
                           int keepAlphaTest);
int G_D3D_DrawGraphStretched(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                             const GraphRecord* graph, int transFlag, int keepAlphaTest);
// One rectangle of a texture graph drawn unscaled with its top-left corner
// at (x, y), in its own brightness (0x00RRGGBB).
struct D3DGraphRect {
    const GraphRecord* graph;
    int x, y, sourceX, sourceY, width, height;
    uint32_t bright;
};
// Draws the rectangles in order, each as the sub-rectangle draw front end
// draws it, with the drawing state prepared once for all of them and their
// quads in one batch: the characters of a line of text. The graphs share a
// texture format; the subtractive blend's box passes are the caller's.
int G_D3D_DrawGraphRects(const D3DGraphRect* rects, int count, int transFlag);
int G_D3D_DrawGraphRotated(float x, float y, double scale, double angle, const GraphRecord* graph,
                           int transFlag, int turnFlag);
// Corners top-left, top-right, bottom-left, bottom-right as x, y pairs.
int G_D3D_DrawGraphQuad(const float corners[8], const GraphRecord* graph, int transFlag);
int G_D3D_DrawGraphQuadInt(const int corners[8], const GraphRecord* graph, int transFlag);
// One piece on a quadrilateral (corners as above, in screen positions); the
// caller has prepared the device state.
int G_D3D_DrawTexturedQuad(int piece, const float corners[8]);
// The blend graph of later draws (null: none): its first piece's texture,
// the threshold and border range, and its texture size. 0, or -1 for a
// graph without a valid texture piece.
int G_D3D_SetBlendGraph(const GraphRecord* graph, int threshold, int borderRange);
// Clears a texture graph that is the draw target; 0 for other targets.
int G_D3D_ClearDrawTarget();
