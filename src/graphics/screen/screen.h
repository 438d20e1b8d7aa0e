// src/graphics/screen/: the screen: start and end of the display, screen modes
// and the rendering mode, the main surfaces, presentation and vertical-blank
// pacing, display loss and restore, and the on-screen log.
//
// The graphics core's screen as the rest of the engine calls it: start and
// end of the display, screen mode and rendering mode, presentation and
// vertical-blank pacing, the draw target, and the restore after display loss.
#pragma once

#include "morvel.h"  // SetScreenMode, SelectDrawTarget, DrawGraphAt
#include "platform/ddraw/ddraw.h"
#include "platform/kernel/win32.h"

struct ColorFormat;
struct GraphImage;

// ------------------------------------------------------- start and shutdown
// 0 once graphics are up (hardware or software mode), -1 when they already
// were; a double failure ends the process through the fatal exit.
int StartDirectDrawOrSoftware(HWND mainWindow);
int StopDirectDraw();
int InitializeDirectDraw();
int TerminateDirectDraw();
int CreateDirectDrawObject(IDirectDraw7** object);
int ReleaseDirectDrawObject();
int RecreateDirectDrawObject();
int CreateMainSurfaces();
int ReleaseMainSurfaces();
int ReadScreenColorFormat();
int CreateWindowClipper(IDirectDraw7* directDraw, IDirectDrawClipper** clipper, HWND window);
int CreateScreenClipper();
int ReleaseScreenClipper();
int CreateScreenPalette();
int RefreshPrimaryPalette();
int ApplyDisplayMode(IDirectDraw7* directDraw, int desktopWidth, int desktopHeight, int width, int height,
                     int colorBits, int* outColorBits, int* outCooperativeFlags, int windowMode, int* changed,
                     HWND window);
int ApplyScreenDisplayMode();
int RestoreDesktopDisplayMode();
int RestoreScreenDisplayMode();

// --------------------------------------------------- mode flags and queries
int SetSoftwareRenderRequest(int flag);
int GetSoftwareRenderRequest();
int SetUseTempPrimary(int flag);
int GetUseTempPrimary();
int SetGdiPresentMode(int flag);
int IsGdiPresentMode();
int IsSoftwareDrawMode();
int IsDirectDrawOutputMode();
int IsDisplayModeChanged();
int IsGraphicsStarted();
IDirectDraw7* GetDirectDrawObject();
int GetScreenSize(int* width, int* height);
int GetScreenColorBits();
const ColorFormat* GetScreenColorFormat();
int GetDirectDrawCaps(DDCAPS* caps);
const DDPIXELFORMAT* GetOverlayPixelFormat();
IDirectDrawSurface7* GetBackBufferSurface();
IDirectDrawSurface7* GetWorkSurface();
IDirectDrawSurface7* GetFrontBufferSurface();

// ------------------------------------------------------------ screen modes
// -1 keeps a value. 0; -2 after falling back to the default mode
// (screen_state.h); -1 when the first mode cannot be set or surfaces or
// Direct3D fail to start.
int ChangeScreenMode(int width, int height, int colorBits, int force, int refreshRate);
int SetUseHardwareRendering(int flag);

// ------------------------------------------------------------ presentation
int PresentBackScreen(const RECT* repaintRect);
int PresentScreenRect(const RECT* rect);
// Draws the on-screen log's lines onto the draw target. 0.
int DrawScreenLog();
int WaitVerticalBlanks(int count);
void WaitVerticalBlankPaced();
int BltSurfaceRect(IDirectDrawSurface7* dest, IDirectDrawSurface7* source, int x, int y,
                   const RECT* sourceRect, int method);
int G_2D_SelectDrawTarget(int target, int previousTarget);
IDirectDrawSurface7* GetDrawTargetSurface();
int IsDrawTargetPresentSurface();
int GetScreenRectOnDesktop(RECT* rect);
int CopyPrimaryToTempPrimary();
int CopyTempPrimaryToPrimary();
void TempPrimaryTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);

// ----------------------------------------------- display loss (stand-ins)
int CheckAllSurface2DLost();
int CheckAllSurface3DDataLost();
int RestoreGraphicsAfterLoss();
int RestoreLostMainSurfaces();
int CheckAllGraphsLost();
int G_D3D_ReleaseDirect3D();

// The drawing state's public and engine operations (draw target, draw area,
// vertical-blank wait, graph creation flags, restore callback) are declared
// in graphics/draw2d/draw_state.h; the graph stand-ins in graphics/graph/graph_standin.h.
#include "graphics/draw2d/draw_state.h"
#include "graphics/graph/graph_standin.h"
