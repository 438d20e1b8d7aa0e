// Turning pictures into graphs: loading an image file (with its "_a" alpha
// companion) into a graph, cutting a sheet into a grid of graphs, making a
// movie graph of a file no image reader takes, making graphs for pictures
// already in memory, deriving a graph that shares a rectangle of another,
// refilling graphs, filling a graph with one colour, and bringing graphs back
// after the window was inactive or the display was lost.
#pragma once

#include "graphics/graph/graph_handle.h"
#include "image/graph_image.h"
#include "platform/kernel/win32.h"

// The graph loaded from the file (or a movie graph for a file no image
// reader takes), or -1.
int LoadGraphOrMovieFile(const char* fileName, int wantTexture);
// total graphs of pieceWidth x pieceHeight cut row by row from a grid of
// across x down pieces into handles[0 .. total - 1]. 0, or -1 (every graph
// made by the call deleted again).
int LoadAndDivideGraphFile(const char* fileName, int total, int across, int down, int pieceWidth,
                           int pieceHeight, int* handles, int wantTexture);
// A graph holding the picture. -1 also when the picture cannot be put in it
// (nothing is left behind then).
int CreateGraphFromGraphImagePair(const GraphImage* image, const GraphImage* alphaImage, int wantTexture);
// A texture graph when the device can hold one, without an alpha image.
int CreateSingleGraphFromGraphImage(const GraphImage* image);
int CreateDivGraphFromGraphImage(const GraphImage* image, const GraphImage* alphaImage, int total, int across,
                                 int down, int pieceWidth, int pieceHeight, int* handles, int wantTexture);
// An empty graph of the picture's size and kind.
int CreateGraphForGraphImage(const GraphImage* image, const GraphImage* alphaImage, int wantTexture);
// A graph of the rectangle (x, y, width, height) of the source, sharing its
// pixels; the rectangle must lie inside the source (the size is cut to what
// is left of it). The handle or -1.
int DeriveSubGraph(int x, int y, int width, int height, int sourceGraph);
// The picture from (sourceX, sourceY) into the whole graph; the file name
// (null: none) is recorded. 0 or -1.
int RecreateGraphFromGraphImage(const char* fileName, const GraphImage* image, const GraphImage* alphaImage,
                                int sourceX, int sourceY, int graph);
// A rectangle of the picture to (destX, destY) of the graph. 0 or -1.
int RecreateGraphFromGraphImageRect(const char* fileName, const GraphImage* image,
                                    const GraphImage* alphaImage, const RECT* sourceRect, int destX,
                                    int destY, int graph);
// Records the file name (null: none, or the name of fromGraph when that is
// not -1) and the file-access set's current directory. A name that does not
// fit its record, or whose directory is unknown or does not fit, is not
// kept: the graph is marked NotReloadable instead. 0, or -1 for an invalid
// graph.
int SetGraphFileName(int graph, const char* fileName, int fromGraph);
int TransferGraphImageToGraph2D(const GraphImage* image, const GraphImage* alphaImage, int sourceX,
                                int sourceY, GraphRecord* graph);
int TransferGraphImageToSurface2D(const GraphImage* image, const GraphImage* alphaImage, int sourceX,
                                  int sourceY, int piece);
int FillGraphWithColor(int graph, int r, int g, int b, int a);

// Restore after a display loss: every graph flagged, then the restore
// callback (the default reloads graphs from their recorded files), then the
// fonts made again.
int NotifyAllGraphsLost();
// Graphs marked NotReloadable, or whose directory is longer than 128 bytes,
// are skipped and counted in one log line.
void ReloadLostGraphsFromFiles();
// Restore after an inactive wait: lost surfaces restored (not refilled).
int CheckGraphSurfacesLost(int graph);
int CheckAllGraphsLost();
