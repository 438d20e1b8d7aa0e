// The least of graph management and the draw front ends that the screen
// needs before those parts of the graphics core exist: graph
// management starts and ends (resetting the drawing state), no graph can be
// made yet (every graph handle is invalid), the screens can be cleared, and
// lines and circles reach the software screens.
#pragma once

#include "morvel.h"  // the graph and draw operations a program calls
#include "platform/kernel/win32.h"

// Graphs, their surfaces and their loading.
#include "graphics/draw2d/surface2d.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"

// ------------------------------------------------------------ draw front ends
#include "graphics/draw2d/draw_front.h"
// The mask screen is never created: drawing never goes through it.
int GetMaskUseFlag();
int SetMaskUseFlag(int flag);

// ------------------------------------------------------------------ Direct3D
// The Direct3D side (start, end, state cache, draw-target selection).
#include "graphics/d3d/d3d_device.h"
