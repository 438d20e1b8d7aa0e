// The drawing state: the one block of settings every draw reads (where it
// goes and its clip rectangle, how it blends, how bright), the render
// settings the engine keeps for Direct3D, the format of graphs created next,
// the transparent colour, the vertical-blank wait and the transforms. The
// graphics core owns it; the renderers read it.
#pragma once

#include <cstdint>

#include "morvel.h"  // the drawing state's public operations
#include "platform/kernel/win32.h"
#include "system/services/math.h"

using GraphRestoreCallback = void (*)();

struct FloatRect {
    float left, top, right, bottom;
};

struct DrawState {
    GraphRestoreCallback RestoreCallback;  // survives the reset
    int DrawTarget;                        // -4 front screen, -2 back screen, else a graph
    int TargetInVideoMemory;
    RECT DrawOffsetRect;  // added to Direct3D positions while drawing straight to a window's front screen
    RECT DrawArea;        // clip rectangle; right and bottom exclusive
    FloatRect DrawAreaF;
    int TargetWidth, TargetHeight;
    int ZEnable;
    int ZWrite;
    int ZFunc;  // 4: less or equal
    int ZBias;
    int CullMode;
    int TextureAddress;  // 3: clamp
    int FogEnable;
    float VertexZ;
    int FilterMode;  // 0 nearest, 1 bilinear
    int BlendMode;   // 0-11; the software renderer draws 0-4, 10 and 11
    int BlendParam;  // 0..255
    int BlendGraph;  // graph handle, -1 none
    int BlendGraphBorderParam;
    int BlendGraphBorderRange;
    uint32_t DrawBright;  // 0x00RRGGBB; white draws unscaled
    int CreateColorBitDepth;
    int UseDirect3D;
    int CreateDrawValid;
    int CreateAlphaChannel;
    int CreateAlphaTest;
    int CreateSystemMem;
    int CreateUnmanagedTexture;
    int NoVSync;
    uint32_t TransparentColor;  // 0x00RRGGBB
    int AreaEmpty;
    uint64_t FlipCount;
    Matrix4x4 WorldMatrix, ViewMatrix, ProjectionMatrix, ViewportMatrix;
};

// The one drawing state of the engine; every draw reads it, so the getter
// is inline.
extern DrawState CurrentDrawState;
inline DrawState& GetDrawState() { return CurrentDrawState; }

// Public operations (morvel.h): SelectDrawTarget, SetDrawBlendState (a mode
// outside MORVEL_BLEND_* is refused with -1 and a log line),
// SetDrawBrightnessRGB, SetTransparentColorRGB, MakeColorCode (the nearest
// palette entry on 8 bits).

// ------------------------------------------------------- engine operations
int ResetDrawStateDefaults();
int GetDrawTarget();
int SetDrawAreaRect(int left, int top, int right, int bottom);
int GetDrawAreaRect(RECT* rect);
// Sets the area requested last again (after the window moved).
int ReapplyDrawAreaRect();
// Sets the draw area clamped into a target of the given size, without the
// target lookup (the renderers' tests use it).
int SetDrawAreaWithin(int left, int top, int right, int bottom, int targetWidth, int targetHeight);
// Sets the blend graph (-1 for none) and its border, each clamped to 0..255;
// the border table is made from them for each draw (memimg_context.h).
// Returns 0, or -1 for a handle that is not a graph.
int SetBlendGraphState(int graphHandle, int borderParam, int borderRange);
int SetDrawBrightnessPacked(uint32_t rgb);
int SetDrawFilterMode(int mode);
int GetDrawFilterMode();
int SetNewGraphColorBitDepth(int bits);
int GetNewGraphColorBitDepth();
int SetUseDirect3DForGraphs(int flag);
int CanCreateTextureGraphs();
int SetDrawableGraphCreateFlag(int flag);
int SetAlphaChannelGraphCreateFlag(int flag);
int GetAlphaChannelGraphCreateFlag();
int SetAlphaTestGraphCreateFlag(int flag);
int GetAlphaTestGraphCreateFlag();
int SetSystemMemGraphCreateFlag(int flag);
int SetVideoMemGraphCreateFlag(int flag);
int GetSystemMemGraphCreateFlag();
int SetUnmanagedTextureGraphCreateFlag(int flag);
int GetUnmanagedTextureGraphCreateFlag();
int SetVerticalBlankWaitFlag(int flag);
int GetWaitVSyncFlag();
int SetFrontBufferWindowRect(const RECT* clientScreenRect);
int ResetFlipCounter();
int IncrementFlipCounter();
uint64_t GetFlipCounter();
int GetScreenSizeAndDepth(int* width, int* height, int* depth);
int RGBFromColorValue(unsigned int value, int* red, int* green, int* blue);
int SetWorldMatrixState(const Matrix4x4* matrix);
int SetViewMatrixState(const Matrix4x4* matrix);
int SetProjectionMatrixState(const Matrix4x4* matrix);
// null installs the default, which reloads graphs from their files.
int SetGraphRestoreCallback(GraphRestoreCallback callback);
int HasGraphRestoreCallback();
