// The graphics core's screen side as the rest of the engine calls it: screen
// mode, start and end of the display, draw target, presentation and restore
// after display loss. This is the least the engine's start-up, window and
// pump need; the screen itself (surfaces, presentation, graphs) comes with
// the graphics core.
#pragma once

#include "morvel.h"  // SetScreenMode, SelectDrawTarget, DrawGraphAt
#include "platform/win32.h"

int GetSoftwareRenderRequest();
int SetUseHardwareRendering(int flag);
int GetScreenColorBits();
int GetScreenSize(int* width, int* height);
int GetScreenSizeAndDepth(int* width, int* height, int* colorBits);
int SetUseTempPrimary(int flag);
int GetUseTempPrimary();
using GraphRestoreCallback = void (*)();
int SetGraphRestoreCallback(GraphRestoreCallback callback);
int HasGraphRestoreCallback();

// 0 when started, -1 when graphics were already running.
int StartDirectDrawOrSoftware(HWND mainWindow);
int StopDirectDraw();
int IsGraphicsStarted();

int SetVerticalBlankWaitFlag(int flag);
int GetWaitVSyncFlag();
int GetDrawTarget();
int SetDrawableGraphCreateFlag(int flag);
int MakeEmptyGraph(int width, int height, int flag);
int DeleteGraphHandle(int graph, int flag);
// Graphs: none can be created yet, so every graph handle is invalid (-1).
int CreateSingleGraphFromGraphImage(const GraphImage* image);
int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent);

int ChangeScreenMode(int width, int height, int colorBits, int force, int refreshRate);
int PresentBackScreen(const RECT* rect);
int SetDrawAreaRect(int left, int top, int right, int bottom);
// Applies the last requested draw area again (after the window moved).
int ReapplyDrawAreaRect();
int SetFrontBufferWindowRect(const RECT* clientScreenRect);
int GetMaskUseFlag();
int SetMaskUseFlag(int flag);
int SetGdiPresentMode(int flag);
int IsGdiPresentMode();
int CheckAllSurface2DLost();
int CheckAllSurface3DDataLost();
int RestoreGraphicsAfterLoss();
int ReadScreenColorFormat();
int IsDisplayModeChanged();
int IsDirectDrawOutputMode();
void* GetDirectDrawObject();
int ReleaseDirectDrawObject();
int G_D3D_ReleaseDirect3D();
int CheckAllGraphsLost();
