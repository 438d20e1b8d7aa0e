// src/platform/d3d/: Direct3D 7 as a deterministic software rasterizer of our
// own (coverage, shading and the specialized SSE2/AVX2 span loops), drawing into
// the DirectDraw surfaces of src/platform/ddraw/. Only this folder includes its
// rasterizer headers. It has no transform and lighting stage, no vertex
// buffers beyond pre-transformed vertex lists, and no hardware acceleration.
//
// Direct3D 7 as the engine's graphics core uses it: the Direct3D object that
// the DirectDraw object hands out, device enumeration and the device itself,
// as COM-style abstract classes with our own records and the constants the
// engine passes.
//
// The device is a deterministic software rasterizer drawing into the
// system-memory DirectDraw surfaces: pre-transformed vertices only, the
// texture-stage operations and arguments, alpha test, blend factors, source
// colour key, 16-bit Z, point and bilinear filtering, flat and Gouraud
// shading. Pixel centres lie on whole co-ordinates and triangles follow a
// top-left fill rule, so a quad placed at (x - 0.5, y - 0.5) covers exactly
// the pixels x, y and on, and two triangles sharing an edge never draw a
// pixel twice.
#pragma once

#include <cstdint>

#include "platform/ddraw/ddraw.h"

// ------------------------------------------------------------------- results
constexpr HRESULT D3D_OK = 0;
// A draw outside BeginScene/EndScene, or a scene opened twice.
constexpr HRESULT D3DERR_SCENE_NOT_IN_SCENE = MakeDirectDrawError(2001);
constexpr HRESULT D3DERR_SCENE_IN_SCENE = MakeDirectDrawError(2002);
// The surface cannot be rendered to (no 3D-device capability, or a format
// the device does not draw).
constexpr HRESULT D3DERR_INVALIDRENDERTARGET = MakeDirectDrawError(2003);
// The texture cannot be used: not a texture surface.
constexpr HRESULT D3DERR_INVALIDTEXTURE = MakeDirectDrawError(2004);
constexpr HRESULT D3DERR_VIEWPORTHASNOEXTENTS = MakeDirectDrawError(2005);
constexpr HRESULT D3DERR_INVALIDPRIMITIVETYPE = MakeDirectDrawError(2006);
constexpr HRESULT D3DERR_INVALIDVERTEXFORMAT = MakeDirectDrawError(2007);

constexpr HRESULT D3DENUMRET_CANCEL = 0;
constexpr HRESULT D3DENUMRET_OK = 1;

// ------------------------------------------------------------------- values
using D3DVALUE = float;
using D3DCOLOR = DWORD;  // 0xAARRGGBB

// Render states (the value of each is a DWORD).
enum D3DRENDERSTATETYPE : DWORD {
    D3DRENDERSTATE_TEXTUREPERSPECTIVE = 4,
    D3DRENDERSTATE_ZENABLE = 7,
    D3DRENDERSTATE_SHADEMODE = 9,
    D3DRENDERSTATE_ZWRITEENABLE = 14,
    D3DRENDERSTATE_ALPHATESTENABLE = 15,
    D3DRENDERSTATE_SRCBLEND = 19,
    D3DRENDERSTATE_DESTBLEND = 20,
    D3DRENDERSTATE_CULLMODE = 22,
    D3DRENDERSTATE_ZFUNC = 23,
    D3DRENDERSTATE_ALPHAREF = 24,
    D3DRENDERSTATE_ALPHAFUNC = 25,
    D3DRENDERSTATE_DITHERENABLE = 26,
    D3DRENDERSTATE_ALPHABLENDENABLE = 27,
    D3DRENDERSTATE_FOGENABLE = 28,
    D3DRENDERSTATE_SPECULARENABLE = 29,
    D3DRENDERSTATE_FOGCOLOR = 34,
    D3DRENDERSTATE_COLORKEYENABLE = 41,
    D3DRENDERSTATE_ZBIAS = 47,
    D3DRENDERSTATE_TEXTUREFACTOR = 60,
    D3DRENDERSTATE_LIGHTING = 137,
    D3DRENDERSTATE_COLORKEYBLENDENABLE = 144,
    D3DRENDERSTATE_DIFFUSEMATERIALSOURCE = 145,
    D3DRENDERSTATE_SPECULARMATERIALSOURCE = 146,
};
constexpr DWORD kD3DRenderStateCount = 160;

enum D3DTEXTURESTAGESTATETYPE : DWORD {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    D3DTSS_TEXCOORDINDEX = 11,
    D3DTSS_ADDRESS = 12,
    D3DTSS_ADDRESSU = 13,
    D3DTSS_ADDRESSV = 14,
    D3DTSS_MAGFILTER = 16,
    D3DTSS_MINFILTER = 17,
    D3DTSS_MIPFILTER = 18,
};
constexpr DWORD kD3DTextureStageStateCount = 25;
constexpr DWORD kD3DMaxTextureStages = 8;

// Texture-stage operations.
enum D3DTEXTUREOP : DWORD {
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
    D3DTOP_MODULATE2X = 5,
    D3DTOP_MODULATE4X = 6,
    D3DTOP_ADD = 7,
    D3DTOP_ADDSIGNED = 8,
    D3DTOP_ADDSIGNED2X = 9,
    D3DTOP_SUBTRACT = 10,
    D3DTOP_ADDSMOOTH = 11,
    D3DTOP_BLENDDIFFUSEALPHA = 12,
    D3DTOP_BLENDTEXTUREALPHA = 13,
    D3DTOP_BLENDFACTORALPHA = 14,
    D3DTOP_BLENDTEXTUREALPHAPM = 15,
    D3DTOP_BLENDCURRENTALPHA = 16,
};

// Texture-stage arguments and their modifiers.
constexpr DWORD D3DTA_SELECTMASK = 0x0000000F;
constexpr DWORD D3DTA_DIFFUSE = 0x00000000;
constexpr DWORD D3DTA_CURRENT = 0x00000001;
constexpr DWORD D3DTA_TEXTURE = 0x00000002;
constexpr DWORD D3DTA_TFACTOR = 0x00000003;
constexpr DWORD D3DTA_SPECULAR = 0x00000004;
constexpr DWORD D3DTA_COMPLEMENT = 0x00000010;
constexpr DWORD D3DTA_ALPHAREPLICATE = 0x00000020;

// Filters: magnification, minification, mip level.
constexpr DWORD D3DTFG_POINT = 1;
constexpr DWORD D3DTFG_LINEAR = 2;
constexpr DWORD D3DTFG_FLATCUBIC = 3;
constexpr DWORD D3DTFG_GAUSSIANCUBIC = 4;
constexpr DWORD D3DTFG_ANISOTROPIC = 5;
constexpr DWORD D3DTFN_POINT = 1;
constexpr DWORD D3DTFN_LINEAR = 2;
constexpr DWORD D3DTFN_ANISOTROPIC = 3;
constexpr DWORD D3DTFP_NONE = 1;
constexpr DWORD D3DTFP_POINT = 2;
constexpr DWORD D3DTFP_LINEAR = 3;

constexpr DWORD D3DTADDRESS_WRAP = 1;
constexpr DWORD D3DTADDRESS_MIRROR = 2;
constexpr DWORD D3DTADDRESS_CLAMP = 3;
constexpr DWORD D3DTADDRESS_BORDER = 4;

constexpr DWORD D3DSHADE_FLAT = 1;
constexpr DWORD D3DSHADE_GOURAUD = 2;

constexpr DWORD D3DCULL_NONE = 1;
constexpr DWORD D3DCULL_CW = 2;
constexpr DWORD D3DCULL_CCW = 3;

constexpr DWORD D3DZB_FALSE = 0;
constexpr DWORD D3DZB_TRUE = 1;

constexpr DWORD D3DCMP_NEVER = 1;
constexpr DWORD D3DCMP_LESS = 2;
constexpr DWORD D3DCMP_EQUAL = 3;
constexpr DWORD D3DCMP_LESSEQUAL = 4;
constexpr DWORD D3DCMP_GREATER = 5;
constexpr DWORD D3DCMP_NOTEQUAL = 6;
constexpr DWORD D3DCMP_GREATEREQUAL = 7;
constexpr DWORD D3DCMP_ALWAYS = 8;

constexpr DWORD D3DBLEND_ZERO = 1;
constexpr DWORD D3DBLEND_ONE = 2;
constexpr DWORD D3DBLEND_SRCCOLOR = 3;
constexpr DWORD D3DBLEND_INVSRCCOLOR = 4;
constexpr DWORD D3DBLEND_SRCALPHA = 5;
constexpr DWORD D3DBLEND_INVSRCALPHA = 6;
constexpr DWORD D3DBLEND_DESTALPHA = 7;
constexpr DWORD D3DBLEND_INVDESTALPHA = 8;
constexpr DWORD D3DBLEND_DESTCOLOR = 9;
constexpr DWORD D3DBLEND_INVDESTCOLOR = 10;

constexpr DWORD D3DMCS_MATERIAL = 0;
constexpr DWORD D3DMCS_COLOR1 = 1;
constexpr DWORD D3DMCS_COLOR2 = 2;

enum D3DPRIMITIVETYPE : DWORD {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

// Flexible vertex format bits: only pre-transformed vertices are drawn.
constexpr DWORD D3DFVF_XYZRHW = 0x004;
constexpr DWORD D3DFVF_DIFFUSE = 0x040;
constexpr DWORD D3DFVF_SPECULAR = 0x080;
constexpr DWORD D3DFVF_TEXCOUNT_MASK = 0xF00;
constexpr DWORD D3DFVF_TEXCOUNT_SHIFT = 8;
constexpr DWORD D3DFVF_TEX1 = 0x100;
constexpr DWORD D3DFVF_TEX2 = 0x200;

constexpr DWORD D3DDP_WAIT = 0x00000001;

constexpr DWORD D3DCLEAR_TARGET = 0x00000001;
constexpr DWORD D3DCLEAR_ZBUFFER = 0x00000002;

enum D3DTRANSFORMSTATETYPE : DWORD {
    D3DTRANSFORMSTATE_WORLD = 1,
    D3DTRANSFORMSTATE_VIEW = 2,
    D3DTRANSFORMSTATE_PROJECTION = 3,
    D3DTRANSFORMSTATE_WORLD1 = 4,
    D3DTRANSFORMSTATE_WORLD2 = 5,
    D3DTRANSFORMSTATE_WORLD3 = 6,
};

// Device capabilities the engine reads.
constexpr DWORD D3DPTEXTURECAPS_PERSPECTIVE = 0x00000001;
constexpr DWORD D3DPTEXTURECAPS_POW2 = 0x00000002;
constexpr DWORD D3DPTEXTURECAPS_ALPHA = 0x00000004;
constexpr DWORD D3DPTEXTURECAPS_TRANSPARENCY = 0x00000008;
constexpr DWORD D3DPTEXTURECAPS_SQUAREONLY = 0x00000020;
// Render and Z depths a device supports.
constexpr DWORD DDBD_8 = 0x00000800;
constexpr DWORD DDBD_16 = 0x00000400;
constexpr DWORD DDBD_24 = 0x00000200;
constexpr DWORD DDBD_32 = 0x00000100;

// Pixel-format and surface-caps bits only Direct3D's formats use.
constexpr DWORD DDPF_STENCILBUFFER = 0x00004000;
constexpr DWORD DDSD_TEXTURESTAGE = 0x00100000;
constexpr DWORD DDSCAPS2_TEXTUREMANAGE = 0x00000010;

// ----------------------------------------------------------------- records
struct D3DMATRIX {
    D3DVALUE m[4][4];
};

struct D3DVIEWPORT7 {
    DWORD dwX;
    DWORD dwY;
    DWORD dwWidth;
    DWORD dwHeight;
    D3DVALUE dvMinZ;
    D3DVALUE dvMaxZ;
};

struct D3DRECT {
    LONG x1, y1, x2, y2;
};

struct D3DPRIMCAPS {
    DWORD dwSize;
    DWORD dwMiscCaps;
    DWORD dwRasterCaps;
    DWORD dwZCmpCaps;
    DWORD dwSrcBlendCaps;
    DWORD dwDestBlendCaps;
    DWORD dwAlphaCmpCaps;
    DWORD dwShadeCaps;
    DWORD dwTextureCaps;
    DWORD dwTextureFilterCaps;
    DWORD dwTextureBlendCaps;
    DWORD dwTextureAddressCaps;
    DWORD dwStippleWidth;
    DWORD dwStippleHeight;
};

// What one device can do: the fields the engine reads (render depths,
// texture sizes and capabilities, blend stages, the device's identifier).
struct D3DDEVICEDESC7 {
    DWORD dwDevCaps;
    D3DPRIMCAPS dpcLineCaps;
    D3DPRIMCAPS dpcTriCaps;
    DWORD dwDeviceRenderBitDepth;
    DWORD dwDeviceZBufferBitDepth;
    DWORD dwMinTextureWidth, dwMinTextureHeight;
    DWORD dwMaxTextureWidth, dwMaxTextureHeight;
    DWORD dwMaxTextureRepeat;
    DWORD dwMaxTextureAspectRatio;
    DWORD dwMaxAnisotropy;
    DWORD dwFVFCaps;
    DWORD dwTextureOpCaps;
    WORD wMaxTextureBlendStages;
    WORD wMaxSimultaneousTextures;
    DWORD dwMaxActiveLights;
    GUID deviceGUID;
};

// -------------------------------------------------------------- interfaces
// The device identifiers the enumeration reports.
extern const GUID IID_IDirect3DRGBDevice;
extern const GUID IID_IDirect3DHALDevice;
extern const GUID IID_IDirect3DTnLHalDevice;

class IDirect3DDevice7;

using LPD3DENUMDEVICESCALLBACK7 = HRESULT (*)(LPSTR description, LPSTR name, D3DDEVICEDESC7* desc,
                                              LPVOID context);
using LPD3DENUMPIXELFORMATSCALLBACK = HRESULT (*)(DDPIXELFORMAT* format, LPVOID context);

class IDirect3D7 : public IUnknown {
public:
    virtual HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK7 callback, LPVOID context) = 0;
    virtual HRESULT CreateDevice(REFCLSID deviceId, IDirectDrawSurface7* renderTarget,
                                 IDirect3DDevice7** device) = 0;
    virtual HRESULT EnumZBufferFormats(REFCLSID deviceId, LPD3DENUMPIXELFORMATSCALLBACK callback,
                                       LPVOID context) = 0;
};

class IDirect3DDevice7 : public IUnknown {
public:
    virtual HRESULT GetCaps(D3DDEVICEDESC7* desc) = 0;
    virtual HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, LPVOID context) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    virtual HRESULT SetRenderTarget(IDirectDrawSurface7* surface, DWORD flags) = 0;
    virtual HRESULT GetRenderTarget(IDirectDrawSurface7** surface) = 0;
    // rects null (count 0): the whole viewport.
    virtual HRESULT Clear(DWORD count, D3DRECT* rects, DWORD flags, D3DCOLOR color, D3DVALUE z,
                          DWORD stencil) = 0;
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    virtual HRESULT SetViewport(D3DVIEWPORT7* viewport) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT7* viewport) = 0;
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD vertexFormat, LPVOID vertices, DWORD count,
                                  DWORD flags) = 0;
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD vertexFormat, LPVOID vertices,
                                         DWORD vertexCount, WORD* indices, DWORD indexCount, DWORD flags) = 0;
    virtual HRESULT GetTexture(DWORD stage, IDirectDrawSurface7** texture) = 0;
    virtual HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* texture) = 0;
    virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) = 0;
    // Copies a rectangle of one texture into another of the same format at a
    // point (null point: 0, 0; null rectangle: the whole source).
    virtual HRESULT Load(IDirectDrawSurface7* dest, POINT* destPoint, IDirectDrawSurface7* source,
                         RECT* sourceRect, DWORD flags) = 0;
};

// --------------------------------------------------------------- test hooks
// What the Direct3D driver offers. The program runs with the default
// profile: the DirectDraw object hands out Direct3D, a HAL and then a T&L
// HAL device are enumerated, both rendering at 16 and 32 bits with eight
// blend stages and power-of-two textures from 1 x 1 to 2,048 x 2,048, a
// 16-bit Z format, and the texture formats R5G6B5, X1R5G5B5, X8R8G8B8,
// A8R8G8B8, A4R4G4B4 and A1R5G5B5 (after some the engine skips: luminance,
// alpha-only and a four-character code). Tests narrow it to reach every
// branch of the engine's start-up.
struct PlatformDirect3DProfile {
    bool offered;        // QueryInterface for IID_IDirect3D7 succeeds
    bool rgbDevice;      // a software device is enumerated first
    bool halDevice;      // a HAL device is enumerated
    bool tnlDevice;      // a T&L HAL device is enumerated after it
    DWORD renderDepths;  // DDBD_ bits of every device
    DWORD minTextureWidth, minTextureHeight;
    DWORD maxTextureWidth, maxTextureHeight;
    bool powerOfTwoOnly;  // D3DPTEXTURECAPS_POW2: textures must be powers of two
    bool squareOnly;      // D3DPTEXTURECAPS_SQUAREONLY: textures must be square
    WORD blendStages;     // wMaxTextureBlendStages
    WORD simultaneousTextures;
    bool zBufferFormat;     // the 16-bit Z format is enumerated
    bool sixteenBitRgb;     // R5G6B5 and X1R5G5B5 are enumerated
    bool x555First;         // X1R5G5B5 comes before R5G6B5
    bool thirtyTwoBitRgb;   // X8R8G8B8 is enumerated
    bool alphaFormats;      // A8R8G8B8, A4R4G4B4 and A1R5G5B5 are enumerated
    bool failCreateDevice;  // CreateDevice fails
    int loadBusyCount;      // Load answers DDERR_SURFACEBUSY this many times (-1: always)
};
PlatformDirect3DProfile PlatformDefaultDirect3DProfile();
// Installs a profile (copied); null restores the default.
void PlatformSetDirect3DProfile(const PlatformDirect3DProfile* profile);

// With recording on, every call made on a device is kept as text
// ("SetTexture 0 tex", "SetRenderState 27 1", "DrawPrimitive 4 0x144 6"),
// from the last clear on; off by default.
void PlatformSetDirect3DCallRecording(bool on);
int PlatformDirect3DCallCount();
const char* PlatformDirect3DCall(int index);
void PlatformClearDirect3DCalls();
