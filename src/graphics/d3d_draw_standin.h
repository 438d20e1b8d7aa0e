// The Direct3D draws the front ends choose for texture graphs, and for
// untextured primitives while Direct3D draws them. Direct3D drawing is built
// apart from the 2D path; until it lands these stand in for it and answer as
// the engine does without a Direct3D object: -1, nothing drawn. No graph is
// a texture graph and G_D3D_IsUsable() is 0 meanwhile, so the front ends
// never choose them yet.
#pragma once

#include <cstdint>

#include "softrender/triangle3d.h"

struct GraphRecord;

int G_D3D_DrawGraphAtPoint(int x, int y, float xf, float yf, const GraphRecord* graph, int transFlag,
                           int keepAlphaTest);
int G_D3D_DrawGraphStretched(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                             const GraphRecord* graph, int transFlag, int keepAlphaTest);
int G_D3D_DrawGraphRotated(float x, float y, double scale, double angle, const GraphRecord* graph,
                           int transFlag, int turnFlag);
// Corners top-left, top-right, bottom-left, bottom-right as x, y pairs.
int G_D3D_DrawGraphQuad(const float corners[8], const GraphRecord* graph, int transFlag);
int G_D3D_FillBox(int x1, int y1, int x2, int y2, uint32_t colour);
int G_D3D_DrawLine(int x1, int y1, int x2, int y2, uint32_t colour);
int G_D3D_DrawCircle(int cx, int cy, int radius, uint32_t colour, int fillFlag);
int G_D3D_DrawGraphPolygon(const MemImgVertex* vertices, int triangleCount, const GraphRecord* graph,
                           int drawFlags, int quadTexture, int zAndFog);
// Clears a texture graph that is the draw target; 0 for screen targets.
int G_D3D_ClearDrawTarget();
int G_D3D_GetDrawScreenGraph(int x1, int y1, int x2, int y2, const GraphRecord* graph, int flag);
