// The Direct3D draws of texture graphs the front ends choose, standing in
// until texture graphs exist: -1, nothing drawn. No graph is a texture graph
// meanwhile, so the front ends never choose them yet. The untextured
// primitives, polygons, clears and captures are the Direct3D side's own.
#pragma once

#include "graphics/d3d_device.h"

struct GraphRecord;

int G_D3D_DrawGraphAtPoint(int x, int y, float xf, float yf, const GraphRecord* graph, int transFlag,
                           int keepAlphaTest);
int G_D3D_DrawGraphStretched(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                             const GraphRecord* graph, int transFlag, int keepAlphaTest);
int G_D3D_DrawGraphRotated(float x, float y, double scale, double angle, const GraphRecord* graph,
                           int transFlag, int turnFlag);
// Corners top-left, top-right, bottom-left, bottom-right as x, y pairs.
int G_D3D_DrawGraphQuad(const float corners[8], const GraphRecord* graph, int transFlag);
// Clears a texture graph that is the draw target; 0 for screen targets.
int G_D3D_ClearDrawTarget();
