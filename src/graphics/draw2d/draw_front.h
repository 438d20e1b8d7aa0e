// src/graphics/draw2d/: the drawing front ends, the drawing state they read,
// and the 2D path: draws of 2D graphs and primitives through the software
// renderer, on the software screen or on locked DirectDraw surfaces.
//
// The drawing front ends: every draw call of the engine enters here. A front
// end checks the call, keeps a movie graph's picture current, chooses the
// Direct3D path (texture graphs; untextured primitives while Direct3D draws
// them) or the 2D path, emulates the subtractive blend on Direct3D, and, while
// the engine renders in software straight to the front screen, continues on
// the window's picture and shows the rectangle it changed. It computes where
// things land; the pixels are the paths'.
//
// Results: the path's result, 0 when there is nothing to draw (an empty draw
// area), -1 for a bad call (an invalid graph, a blend graph that does not
// cover the graph). The public ones (DrawGraphAt, DrawGraphRotated,
// DrawGraphRotatedAroundPivot, DrawLineSegment, DrawCircleShape,
// ClearDrawTarget) are declared in morvel.h.
#pragma once

#include <cstdint>

#include "graphics/draw2d/draw_state.h"
#include "graphics/screen/screen_state.h"
#include "morvel.h"
#include "platform/kernel/win32.h"
#include "softrender/triangle3d/triangle3d.h"

struct GraphRecord;

// ------------------------------------------------------------- graph draws
int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transFlag);
int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int transFlag);
int DrawGraphRotatedF(float x, float y, double scale, double angle, int graph, int transFlag, int turnFlag);
// Corners clockwise from the graph's top-left: x1, y1 .. x4, y4.
int DrawGraphOnQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                    int transFlag);
// Left-right mirrored at (x, y).
int DrawGraphMirrored(int x, int y, int graph, int transFlag);
// The source rectangle of the graph lands on (x, y).
int DrawGraphSubRect(int x, int y, int sourceX, int sourceY, int width, int height, int graph, int transFlag,
                     int mirrorFlag);
// The source rectangle stretched onto the destination corners; reversed
// corners mirror.
int DrawGraphSubRectStretched(int x1, int y1, int x2, int y2, int sourceX, int sourceY, int width, int height,
                              int graph, int transFlag);

// ---------------------------------------------------------------- primitives
// The input vertex of DrawVertexPolygon.
struct VertexPolygonVertex {
    float x, y;
    float u, v;          // 0 to 1 across the graph
    uint8_t b, g, r, a;  // colour
};
constexpr int POLYGON_TRIANGLE_LIST = 4;
constexpr int POLYGON_TRIANGLE_STRIP = 5;
constexpr int POLYGON_TRIANGLE_FAN = 6;
constexpr int POLYGON_NO_GRAPH = -5;
int DrawVertexPolygon(const VertexPolygonVertex* vertices, int count, int kind, int graph, int transFlag);
// A line thickness pixels wide (below 1 counts as 1), as a polygon.
int DrawWideLine(int x1, int y1, int x2, int y2, uint32_t colour, int thickness);
// Copies the rectangle of the draw target into a graph of exactly its size.
int CopyDrawTargetAreaToGraph(int x1, int y1, int x2, int y2, int graph, int flag);

// ------------------------------------------------------------------ helpers
// 0, or -1 when the state's blend graph is invalid or smaller than the graph.
int CheckBlendGraphCovers(const GraphRecord* graph);
// Refreshes the frame of a graph showing a movie: 0 without a movie, -1 for
// an invalid graph.
int UpdateMovieGraphFrame(int graph, int flag);
int DrawMovieGraphOverlay(int graph, int x, int y, int scale, int showFlag);
// The box passes around a Direct3D draw in the subtractive blend: the
// destination is inverted before the draw (which then adds) and again after.
int BeginBlendMode3BoxPass(const RECT& rect);
int EndBlendMode3BoxPass(const RECT& rect);

// Drawing in software straight to the front screen: each draw continues on
// the window's picture and shows what it changed. Every draw asks.
inline bool IsFrontScreenSoftwareDrawing() {
    return Screen.SoftwareDrawMode && Screen.ScreenColorBits != 8 &&
           GetDrawState().DrawTarget == MORVEL_SCREEN_FRONT;
}
