// The least of graph management and the draw front ends that the screen
// needs before those parts of the graphics core exist: graph
// management starts and ends (resetting the drawing state), no graph can be
// made yet (every graph handle is invalid), the screens can be cleared, and
// lines and circles reach the software screens.
#pragma once

#include "morvel.h"  // the graph and draw operations a program calls
#include "platform/win32.h"

struct GraphImage;

// ------------------------------------------------------- graph management
extern int GraphManagerStarted;
int InitializeGraphManager();
int TerminateGraphManager();
int DeleteAllGraphHandles(int logFlag);
int DeleteAllSurfaces2D();
int IsGraphHandleValid(int graph);
// GetGraphDimensions (morvel.h): -4 and -2 give the screen size (640 x 480
// while unset).
int MakeEmptyGraph(int width, int height, int noTextureFlag);
int DeleteGraphHandle(int graph, int logFlag);
int CreateSingleGraphFromGraphImage(const GraphImage* image);
int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent);
// The default graph-restore callback: reloads lost graphs from their files.
void ReloadLostGraphsFromFiles();
// The images of every 2D surface, released and made again around a display
// loss.
int ReleaseAllSurface2DImages();
int RebuildAllSurface2DImages();
// Every graph flagged for restore, the restore callback called, every font
// made again. 0.
int NotifyAllGraphsLost();
// The mask screen is never created: drawing never goes through it.
int GetMaskUseFlag();
int SetMaskUseFlag(int flag);

// Draw front ends: ClearDrawTarget, DrawGraphAt, DrawLineSegment and
// DrawCircleShape are public operations (morvel.h).

// ------------------------------------------------------------------ Direct3D
// The Direct3D side (start, end, state cache, draw-target selection).
#include "graphics/d3d_device.h"
