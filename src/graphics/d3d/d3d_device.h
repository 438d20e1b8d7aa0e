// src/graphics/d3d/: the graphics core's Direct3D side: its start and end, the
// cached device record, blend modes as blend factors and texture stages,
// texture graphs' draws and primitives, graphs as render targets, and screen
// capture into textures.
//
// The Direct3D side of the graphics core: its start and end, the device
// record every Direct3D draw goes through (a cache in front of each render
// state, texture-stage state, texture, render target, viewport and
// transform, and a batch of pre-transformed vertices), the translation of
// blend modes into blend factors and texture-stage set-ups, and the texture
// formats graphs are made in.
#pragma once

#include <cstdint>

#include "image/color_format.h"
#include "platform/d3d/d3d.h"
#include "system/services/math.h"

struct Surface3DData;
struct MemImgVertex;
struct GraphRecord;

// ------------------------------------------------------------ vertex kinds
// Kind 0: untextured draws.
struct D3DVertexPlain {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
};
// Kind 1: textured draws.
struct D3DVertexTextured {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
// Kind 2: textured draws with a blend graph (first pair: the blend graph).
struct D3DVertexBlendGraph {
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
    float u1, v1, u2, v2;
};
static_assert(sizeof(D3DVertexPlain) == 20 && sizeof(D3DVertexTextured) == 28 &&
                  sizeof(D3DVertexBlendGraph) == 40,
              "vertex kinds are 20, 28 and 40 bytes");

constexpr DWORD D3D_FVF_PLAIN = 0x44;
constexpr DWORD D3D_FVF_TEXTURED = 0x144;
constexpr DWORD D3D_FVF_BLEND_GRAPH = 0x2C4;
constexpr int D3D_PLAIN_CAPACITY = 3225;
constexpr int D3D_TEXTURED_CAPACITY = 2340;
constexpr int D3D_BLEND_GRAPH_CAPACITY = 1638;

// Per-draw flags of G_D3D_PrepareDrawState.
constexpr int D3D_DRAW_TRANSPARENT = 0x1;
constexpr int D3D_DRAW_KEEP_ALPHA_TEST = 0x2;
constexpr int D3D_DRAW_Z = 0x4;
constexpr int D3D_DRAW_GOURAUD = 0x8;
constexpr int D3D_DRAW_PERSPECTIVE = 0x10;
constexpr int D3D_DRAW_MODULATE_COLOR = 0x20;
constexpr int D3D_DRAW_MODULATE_ALPHA = 0x40;
constexpr int D3D_DRAW_FOG = 0x80;
constexpr int D3D_DRAW_NO_TEXTURE_SETUP = 0x100;
constexpr int D3D_DRAW_LIGHTING = 0x200;

// ---------------------------------------------------------------- records
// One texture stage as the device was last told.
struct D3DStageCache {
    IDirectDrawSurface7* Texture;
    int16_t AlphaArg1, AlphaArg2, AlphaOp;
    int16_t ColorArg1, ColorArg2, ColorOp;
};

constexpr int D3D_DEVICE_RECORDS = 4;
constexpr int D3D_STAGES = 8;

// The vertex array a batch fills: untextured, textured, or textured through
// a blend graph (two co-ordinate pairs).
enum D3DVertexKind : int { D3D_VERTEX_PLAIN = 0, D3D_VERTEX_TEXTURED = 1, D3D_VERTEX_BLEND_GRAPH = 2 };

struct D3DDeviceData {
    int InUse;
    IDirect3DDevice7* Device;                  // null while released after display loss
    IDirectDrawSurface7* DefaultRenderTarget;  // the surface the device was made on
    IDirectDrawSurface7* RenderTarget;         // null: the default one
    IDirectDrawSurface7* DrawTexture;
    IDirectDrawSurface7* BlendGraphTexture;
    const Surface3DData* LastPiece;
    int LastDrawFlags;
    int ModulateColor, ModulateAlpha;
    int BlendMode;
    int BlendGraphThreshold, BlendGraphBorderRange;
    int AlphaChannel, AlphaTest;
    int BlendStateDirty, TextureDirty;
    int SkipDrawing;  // vertices are collected but never drawn
    int Force;        // every setter sends its state even when the cache holds it
    // Cached render states.
    int AlphaTestEnable, AlphaRef, AlphaFunc, AlphaBlendEnable;
    int DiffuseMaterialSource, SpecularMaterialSource, SpecularEnable;
    DWORD TextureFactor;
    int SrcBlend, DestBlend;
    int StagesInUse;
    D3DStageCache Stages[D3D_STAGES];
    int InScene;
    int FilterMode;  // 0 point, 1 linear
    int MagFilter[D3D_STAGES], MinFilter[D3D_STAGES], MipFilter[D3D_STAGES];
    int ZEnable, ZWriteEnable, ZFunc, ZBias, ShadeMode, Cull, TextureAddress, FogEnable, TexturePerspective,
        Lighting, ColorKeyEnable;
    // The vertex batch.
    int WriteIndex;  // next vertex of the current kind's array
    int VertexCount;
    int VertexKind;  // a D3DVertexKind
    D3DPRIMITIVETYPE PrimitiveType;
    D3DVIEWPORT7 Viewport;
    D3DVertexPlain Plain[D3D_PLAIN_CAPACITY];
    D3DVertexTextured Textured[D3D_TEXTURED_CAPACITY];
    D3DVertexBlendGraph BlendGraph[D3D_BLEND_GRAPH_CAPACITY];
};

// One slot of the texture format table: the format as Direct3D describes it
// and as a ColorFormat; empty while the ColorFormat's depth is 0.
struct TextureFormatSlot {
    DDPIXELFORMAT PixelFormat;
    ColorFormat Format;
};
constexpr int TEXTURE_FORMAT_SLOTS = 9;

struct D3DModuleState {
    IDirect3D7* Direct3D;  // null while the Direct3D side is down or released
    int CurrentDevice;
    D3DDEVICEDESC7 DeviceDesc;  // the chosen device
    int MinTextureSize, MaxTextureSize;
    TextureFormatSlot TextureFormats[TEXTURE_FORMAT_SLOTS];
    DDPIXELFORMAT ZBufferFormat;
    int Started;  // stays 1 while released after display loss
    int EndSceneAfterEachDraw;
    int TargetNotDrawable;
    int CaptureMethodCache[2];
    D3DDeviceData Devices[D3D_DEVICE_RECORDS];
    // The colour every vertex carries: alpha the blend parameter (255 in
    // blend mode 0), red, green and blue the draw brightness.
    D3DCOLOR DiffuseColor;
    // The blend graph's texture size and its reciprocals.
    float BlendGraphWidth, BlendGraphHeight, BlendGraphInvWidth, BlendGraphInvHeight;
};
extern D3DModuleState D3D;

// ------------------------------------------------ start-up and formats
int G_D3D_Initialize();
int G_D3D_Terminate();
int G_D3D_ReleaseDirect3D();
int G_D3D_RestoreAfterLoss();
int G_D3D_CreateDeviceRecord(IDirectDrawSurface7* surface);
int G_D3D_RecreateDevice(int record);
int G_D3D_DeleteDevice(int record);
int G_D3D_DeleteAllDevices();
IDirect3DDevice7* G_D3D_GetDevice();
// The slot of a graph format (texture flag, alpha channel, draw valid, system
// memory, unmanaged, alpha test, bit depth, palette source; only alpha
// channel, draw valid, alpha test and bit depth matter).
int G_D3D_TextureFormatIndex(int alphaChannel, int drawValid, int alphaTest, int colorBitDepth);
const ColorFormat* G_D3D_SelectTextureFormat(int alphaChannel, int drawValid, int alphaTest,
                                             int colorBitDepth);
const ColorFormat* G_D3D_PickTextureFormat(int alphaChannel, int alphaTest, int is32Bit, int drawValid);
const DDPIXELFORMAT* G_D3D_GetTexturePixelFormat(int slot);
const ColorFormat* G_D3D_GetTextureColorFormat(int slot);
const DDPIXELFORMAT* G_D3D_GetZBufferPixelFormat();
// 1 while the Direct3D object exists.
int G_D3D_IsUsable();
// How graphics start treats Direct3D: D3D_START_NONE finds no Direct3D
// object (so graphics fall back to software rendering), D3D_START_DEVICE
// starts it, D3D_START_SKIPPED (tests of the DirectDraw screen only) answers
// success without any object, so a hardware-mode screen comes up at any
// depth and every draw takes the 2D path.
constexpr int D3D_START_NONE = 0;
constexpr int D3D_START_DEVICE = 1;
constexpr int D3D_START_SKIPPED = 2;
void SetDirect3DStartMode(int mode);

// ------------------------------------------- the device record's cache
int G_D3D_FlushVertexBuffer(int record);
int G_D3D_FlushCurrentDevice();
int G_D3D_DeviceBeginScene(int record);
int G_D3D_DeviceEndScene(int record);
int G_D3D_EndScene();
// Flushes the batch and ends the scene before a surface is touched outside
// Direct3D.
int G_D3D_FlushAndEndScene();
int G_D3D_SetTexturePerspective(int record, int flag);
int G_D3D_SetColorKeyEnable(int record, int flag);
int G_D3D_SetZEnable(int record, int flag);
int G_D3D_SetZWriteEnable(int record, int flag);
int G_D3D_SetZFunc(int record, int func);
int G_D3D_SetZBias(int record, int bias);
int G_D3D_SetCullMode(int record, int flag);
int G_D3D_SetShadeMode(int record, int shadeMode);
int G_D3D_SetFogEnable(int record, int flag);
int G_D3D_SetLighting(int record, int flag);
int G_D3D_DeviceSetTextureFilter(int record, int filterMode);
int G_D3D_SetTextureFilter(int filterMode);
int G_D3D_SetBlendMode(int record, int blendMode, int alphaChannel, int alphaTest);
int G_D3D_SetDrawTexture(int record, IDirectDrawSurface7* texture);
int G_D3D_SetBlendGraphTexture(int record, IDirectDrawSurface7* texture, int threshold, int borderRange);
int G_D3D_SetModulateColor(int record, int flag);
int G_D3D_SetModulateAlpha(int record, int flag);
int G_D3D_ApplyBlendState(int record);
int G_D3D_SetRenderTarget(IDirectDrawSurface7* surface, int record);
int G_D3D_SetViewport(const D3DVIEWPORT7* viewport, int record);
int G_D3D_SetViewportRect(const RECT* area);
int G_D3D_DeviceSetWorldTransform(int record, int index, const Matrix4x4* matrix);
int G_D3D_SetWorldTransform(const Matrix4x4* matrix, int index);
int G_D3D_SetViewTransform(const Matrix4x4* matrix);
int G_D3D_SetProjectionTransform(const Matrix4x4* matrix);
// The drawing state's transforms: 0 world, 1 view, 2 projection.
int G_D3D_SetTransform(int kind, const Matrix4x4* matrix);
int G_D3D_UpdateDiffuseColor();
int G_D3D_PrepareDrawState(const Surface3DData* piece, int drawFlags);
int G_D3D_SetDefaultStates(int record);
int G_D3D_ReapplyDeviceStates(int record);
int G_D3D_CopyDeviceState(int from, int to);
int G_D3D_DrawVertexGrid(int record, int columns, int rows, const D3DVertexTextured* vertices);

// The batch rule: room for count vertices of the record's kind drawn as
// type (flushing first when the batch holds another type or would reach its
// capacity); returns where to write them, and counts them as written.
void* G_D3D_ReserveVertices(int record, D3DPRIMITIVETYPE type, int count);

// The stage set-up of the record's state as the blend templates give it
// (for tests and the differential checks): fills eight stages of six values
// (alpha argument 1, alpha argument 2, alpha operation, colour argument 1,
// colour argument 2, colour operation; -1 leaves a value) and returns the
// template's stage count.
struct BlendStageEntry {
    int Count;
    int TexCoordSet;
    int16_t AlphaArg1, AlphaArg2, AlphaOp, ColorArg1, ColorArg2, ColorOp;
};
// How the drawn texture's alpha takes part (the templates' alpha kind).
enum D3DTextureAlphaKind : int { D3D_ALPHA_NONE = 0, D3D_ALPHA_CHANNEL = 1, D3D_ALPHA_TEST = 2 };
const BlendStageEntry* G_D3D_GetBlendStageTemplate(int index);
const BlendStageEntry* G_D3D_GetBlendMode3Template();
int G_D3D_BlendTemplateIndex(int modulateAlpha, int modulateColor, int blendGraph, int kind, int alphaKind);

// ------------------------------------ draw targets (the screen's two)
int G_D3D_SelectDrawTarget(int target, int previousTarget);

// ------------------------------------------- untextured primitives
// Boxes (right and bottom exclusive), lines and circles in the drawing
// state's blend mode and brightness; colour is a screen pixel value. While
// the draw target cannot take device drawing they go to their 2D twins.
// 0, or -1 without the Direct3D object.
int G_D3D_FillBox(int x1, int y1, int x2, int y2, unsigned int color);
int G_D3D_DrawLine(int x1, int y1, int x2, int y2, unsigned int color);
int G_D3D_DrawCircle(int x, int y, int radius, unsigned int color, int fillFlag);
// A caller's triangle list (28-byte vertices), textured with the graph's
// first piece or plain without a graph. With quadTexture 1 each pair of
// triangles gets the piece's corner coordinates (the caller's array is left
// as it is). 0 or -1.
int G_D3D_DrawGraphPolygon(const D3DVertexTextured* vertices, int triangleCount, const GraphRecord* graph,
                           int drawFlags, int quadTexture, int zAndFog);
// The same from the renderer's vertices (same fields, colour as B, G, R, A
// bytes), converted one by one.
int G_D3D_DrawGraphPolygon(const MemImgVertex* vertices, int triangleCount, const GraphRecord* graph,
                           int drawFlags, int quadTexture, int zAndFog);
// The 2D path's primitives, taken while the device cannot draw the target.
int G_2D_FillBox(int left, int top, int right, int bottom, unsigned int color);
int G_2D_DrawLine(int x1, int y1, int x2, int y2, unsigned int color);
int G_2D_DrawCircle(int x, int y, int radius, unsigned int color, int fillFlag);

// ------------------------------------ screen capture into texture graphs
// A texture graph's pieces as the capture writes them: each piece's place
// in the graph, its place and surface in its texture, its texture format
// slot, the alpha flags and colour key of its surface data.
constexpr int D3D_CAPTURE_PIECES = 64;
struct D3DCapturePiece {
    int X, Y, TextureX, TextureY, Width, Height;
    IDirectDrawSurface7* Texture;
    int SurfaceWidth, SurfaceHeight;
    int FormatSlot;
    int AlphaChannel, AlphaTest, ColorBitDepth;
    uint32_t ColorKey;  // 0x00RRGGBB
    int SurfaceData;    // the surface-data handle whose colour key is applied
};
struct D3DCaptureGraph {
    int Width, Height;
    int PieceCount;
    D3DCapturePiece Pieces[D3D_CAPTURE_PIECES];
};
// Copies (x1, y1) to (x2, y2) of the draw target into the graph: the
// method that last worked for the graph's alpha kind first, then every
// method in order. 0; -1 without the Direct3D object, for a bad rectangle
// or when every method failed. Nothing is copied (0) while the draw target
// cannot take device drawing.
int G_D3D_GetDrawScreenGraph(int x1, int y1, int x2, int y2, const GraphRecord* graph, int targetCoordinates);
int G_D3D_CaptureIntoGraph(int x1, int y1, int x2, int y2, const D3DCaptureGraph& graph,
                           int targetCoordinates);
// The five methods: DirectDraw copy, GDI copy, GDI and conversion, GDI and
// the device's texture load, DirectDraw through the work surface and
// conversion. Each 0 or -1 (logged).
int G_D3D_GetDrawScreenGraphFunction1(int x1, int y1, int x2, int y2, const D3DCaptureGraph& graph, int);
int G_D3D_GetDrawScreenGraphFunction2(int x1, int y1, int x2, int y2, const D3DCaptureGraph& graph, int);
int G_D3D_GetDrawScreenGraphFunction3(int x1, int y1, int x2, int y2, const D3DCaptureGraph& graph, int);
int G_D3D_GetDrawScreenGraphFunction4(int x1, int y1, int x2, int y2, const D3DCaptureGraph& graph, int);
int G_D3D_GetDrawScreenGraphFunction5(int x1, int y1, int x2, int y2, const D3DCaptureGraph& graph, int);
// A graph's pieces described for the capture. 0, or -1 for a graph that is
// not a texture graph.
int G_D3D_DescribeCaptureGraph(const GraphRecord* graph, D3DCaptureGraph* pieces);
// Applies the piece's surface-data colour key to its texture.
int G_D3D_ApplyPieceColorKey(const D3DCapturePiece& piece);

// What the texture pieces give the per-draw rule: the piece's texture and
// its surface's alpha channel and alpha test flags; -1 for an invalid piece.
int G_D3D_GetPieceTexture(const Surface3DData* piece, IDirectDrawSurface7** texture, int* alphaChannel,
                          int* alphaTest);
// A graph's first texture piece, or null.
const Surface3DData* G_D3D_GetGraphFirstPiece(const GraphRecord* graph);
// The texture coordinates of a piece's left and right (u) and top and
// bottom (v) edges.
void G_D3D_GetPieceTexCoords(const Surface3DData* piece, float u[2], float v[2]);
// Around display loss and at the end: every texture piece's surface is
// released, made again, or the pieces deleted.
int G_D3D_ReleaseAllPieceSurfaces();
int G_D3D_RecreateAllPieceSurfaces();
int G_D3D_DeleteAllTextureGraphs();
