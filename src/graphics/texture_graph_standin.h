// Stand-ins for the Direct3D side of graphs (texture pieces) until it
// exists; the texture format table is the Direct3D side's own. The graph
// manager finds no Direct3D able to hold textures (G_D3D_ResetTextureGraphs
// answers -1), so every graph is a 2D graph and none of these is reached for
// a graph; each answers as a device without textures would.
#pragma once

#include "graphics/d3d_device.h"  // the texture format table, texture deletion
#include "graphics/graph_handle.h"
#include "platform/ddraw.h"

struct ColorFormat;
struct GraphImage;
struct MovieHandleData;

// -1 without a Direct3D object, else every texture piece deleted.
int G_D3D_ResetTextureGraphs();
int CreateGraphSurface3DData(GraphRecord* graph);
int DeleteGraphSurface3DData(GraphRecord* graph);
int G_D3D_DeriveGraphTextures(GraphRecord* graph, int x, int y, int width, int height,
                              const GraphRecord* source);
int BltImageToGraphSurface3DData(const GraphImage* image, const GraphImage* alphaImage, int x, int y,
                                 GraphRecord* graph);
int BltImageRectToGraphSurface3DData(const GraphImage* image, const GraphImage* alphaImage,
                                     const RECT* sourceRect, int destX, int destY, GraphRecord* graph);
int UpdateMovieSurface3DData(MovieHandleData* movie, void* graph);
int CheckGraphSurface3DDataLost(const GraphRecord* graph);
// 1 when the current draw target can take Direct3D drawing.
int G_D3D_IsDrawTargetDrawable();
