// The least of graph management, the draw front ends and the Direct3D side
// that the screen needs before those parts of the graphics core exist: graph
// management starts and ends (resetting the drawing state), no graph can be
// made yet (every graph handle is invalid), the screens can be cleared, and
// lines and circles reach the software screens. Direct3D does not exist yet:
// its start answers failure, so the engine renders in software.
#pragma once

#include "morvel.h"  // the graph and draw operations a program calls
#include "platform/win32.h"

// Graphs, their surfaces and their loading.
#include "graphics/graph_handle.h"
#include "graphics/graph_load.h"
#include "graphics/surface2d.h"

// ------------------------------------------------------------ draw front ends
#include "graphics/draw_front.h"
// The mask screen is never created: drawing never goes through it.
int GetMaskUseFlag();
int SetMaskUseFlag(int flag);

// ------------------------------------------------------------------ Direct3D
int G_D3D_Initialize();
int G_D3D_Terminate();
int G_D3D_IsUsable();
int G_D3D_SelectDrawTarget(int target, int previousTarget);
int G_D3D_FlushAndEndScene();
int G_D3D_UpdateDiffuseColor();
int G_D3D_SetTextureFilter(int mode);
int G_D3D_SetViewportRect(const RECT* area);
int G_D3D_SetTransform(int kind, const void* matrix);
// Test hook: Direct3D starts (as a device without drawing) while set, so the
// DirectDraw screen can be brought up in hardware mode.
void SetDirect3DStandInForTest(int starts);
