// The 2D drawing path: every draw of a 2D graph, and the untextured
// primitives while Direct3D does not draw them. Each operation calls the
// software renderer once per piece of geometry, on the software screen image
// when the engine renders in software, or on the DirectDraw draw target
// locked and wrapped as an image for the length of the draw (the 2D draw
// bracket); a plain copy of a graph between DirectDraw surfaces is a hardware
// blit instead. Colours are pixel values of the screen format (MakeColorCode).
//
// Every operation answers -1 at once while neither DirectDraw nor the
// software screens are up, and -1 when the target cannot be locked.
#pragma once

#include <cstdint>

#include "platform/kernel/win32.h"
#include "softrender/affine/affine_geometry.h"
#include "softrender/triangle3d/triangle3d.h"

struct ColorFormat;
struct GraphRecord;

// ----------------------------------------------------------- graph draws
// The graph's piece at (x, y). Always 0.
int G_2D_BlitGraphRecord(int x, int y, const GraphRecord* graph, int transFlag);
// One 2D piece (type-5 handle) at (x, y): 0, or -1.
int G_2D_BlitGraph(int x, int y, int piece, int transFlag);
// Reversed corners mirror.
int G_2D_BlitGraphStretched(int x1, int y1, int x2, int y2, const GraphRecord* graph, int transFlag);
int G_2D_BlitGraphRotated(float x, float y, double scale, double angle, const GraphRecord* graph,
                          int transFlag, int turnFlag);
// Corners top-left, top-right, bottom-left, bottom-right as x, y pairs; two
// triangles. 0.
int G_2D_BlitGraphQuadF(const float corners[8], const GraphRecord* graph, int transFlag);
int G_2D_BlitGraphQuad(const int corners[8], const GraphRecord* graph, int transFlag);
// A textured triangle of the graph, or (graph null) a flat one in colour.
int G_2D_BlitGraphTriangle(const MemImgTriangle& triangle, const GraphRecord* graph, int transFlag,
                           uint32_t colour);
// Triangles of three vertices each, through the 3D triangle rasteriser.
int G_2D_DrawTriangleList(const MemImgVertex* vertices, int triangleCount, const GraphRecord* graph,
                          int transFlag, int flatOption, int depthOption);

// ---------------------------------------------------------------- primitives
int G_2D_FillBox(int left, int top, int right, int bottom, uint32_t colour);
int G_2D_DrawLine(int x1, int y1, int x2, int y2, uint32_t colour);
int G_2D_DrawCircle(int cx, int cy, int radius, uint32_t colour, int fillFlag);
// Fills the draw target with the background colour (and its Z with the far
// value), without blending.
int G_2D_ClearScreen();

// ------------------------------------------------------------------ copies
// Copies the rectangle of the draw target into a 2D graph of its size.
int G_2D_GetDrawScreenGraph(int x1, int y1, int x2, int y2, const GraphRecord* graph);
// After a software present, the first draw on the software front screen
// continues on what the window shows: its picture is read back once. 0.
int CaptureFrontBufferToSoftScreen();
// Sets the bits of the format that belong to no channel to alpha in every
// pixel of the rectangle (16- and 32-bit pixels). 0.
int SetOpaqueAlphaInRect(const RECT* rect, void* pixels, int pitch, const ColorFormat* format, int alpha);
