// src/platform/ddraw/: DirectDraw 7, all in system memory: the display mode in
// force, surfaces with their locks, blits and fills, clippers, palettes, flip
// chains and a simulated 60 Hz raster. Pixels reach the screen through the
// window's presenter (src/platform/window/presenter.h); nothing here calls SDL
// for drawing. No video memory, no hardware overlays beyond composited YUY2 and
// UYVY surfaces, and the desktop's own mode is never switched.
//
// DirectDraw 7 as the engine's screen uses it: the DirectDraw object, its
// surfaces, clippers and palettes, as COM-style abstract classes with our own
// record layouts and the constants the engine compares against.
//
// Every surface lives in system memory. The primary surface of a window-mode
// display is a view of the desktop, whose only pixels are the client areas
// of this process's windows: writes there reach the window's presentation
// texture (see presenter.h) and show at once. A full-screen display is the
// presentation size of a desktop-full-screen window; its flip chain keeps its
// own buffers and each flip shows the new front buffer. Vertical blank and
// scan line come from a simulated 60 Hz raster (PlatformSetRasterClock).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ddraw/ddraw_types.h"
#include "platform/kernel/objbase.h"
#include "platform/window/wingdi.h"

// ------------------------------------------------------------------- results
constexpr HRESULT DD_OK = 0;
constexpr HRESULT DD_FALSE = 1;
constexpr HRESULT MakeDirectDrawError(int code) {
    return static_cast<HRESULT>(0x88760000u | static_cast<unsigned>(code));
}
constexpr HRESULT DDERR_GENERIC = E_FAIL;
constexpr HRESULT DDERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT DDERR_INVALIDPARAMS = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DDERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT DDERR_INVALIDMODE = MakeDirectDrawError(80);
constexpr HRESULT DDERR_INVALIDOBJECT = MakeDirectDrawError(130);
constexpr HRESULT DDERR_INVALIDPIXELFORMAT = MakeDirectDrawError(145);
constexpr HRESULT DDERR_INVALIDRECT = MakeDirectDrawError(150);
constexpr HRESULT DDERR_NOCLIPLIST = MakeDirectDrawError(205);
constexpr HRESULT DDERR_NOCOLORKEY = MakeDirectDrawError(215);
constexpr HRESULT DDERR_NOEXCLUSIVEMODE = MakeDirectDrawError(225);
constexpr HRESULT DDERR_NOFLIPHW = MakeDirectDrawError(230);
constexpr HRESULT DDERR_NOTFOUND = MakeDirectDrawError(255);
constexpr HRESULT DDERR_NOOVERLAYHW = MakeDirectDrawError(260);
constexpr HRESULT DDERR_NOPALETTEATTACHED = MakeDirectDrawError(280);
constexpr HRESULT DDERR_SURFACEALREADYATTACHED = MakeDirectDrawError(410);
constexpr HRESULT DDERR_SURFACEBUSY = MakeDirectDrawError(430);
constexpr HRESULT DDERR_SURFACELOST = MakeDirectDrawError(450);
constexpr HRESULT DDERR_SURFACENOTATTACHED = MakeDirectDrawError(460);
constexpr HRESULT DDERR_VERTICALBLANKINPROGRESS = MakeDirectDrawError(537);
constexpr HRESULT DDERR_WASSTILLDRAWING = MakeDirectDrawError(540);
constexpr HRESULT DDERR_CANTCREATEDC = MakeDirectDrawError(574);
constexpr HRESULT DDERR_HWNDSUBCLASSED = MakeDirectDrawError(580);
constexpr HRESULT DDERR_EXCLUSIVEMODEALREADYSET = MakeDirectDrawError(581);
constexpr HRESULT DDERR_HWNDALREADYSET = MakeDirectDrawError(582);
constexpr HRESULT DDERR_NOTLOCKED = MakeDirectDrawError(584);
constexpr HRESULT DDERR_UNSUPPORTEDMODE = MakeDirectDrawError(590);
constexpr HRESULT DDERR_NOTPALETTIZED = MakeDirectDrawError(589);
constexpr HRESULT DDERR_DCALREADYCREATED = MakeDirectDrawError(620);
constexpr HRESULT DDERR_NODC = MakeDirectDrawError(586);
constexpr HRESULT DDERR_NOTONMIPMAPSUBLEVEL = MakeDirectDrawError(603);

// ------------------------------------------------------------------- flags
// Cooperative levels.
constexpr DWORD DDSCL_FULLSCREEN = 0x00000001;
constexpr DWORD DDSCL_ALLOWREBOOT = 0x00000002;
constexpr DWORD DDSCL_NOWINDOWCHANGES = 0x00000004;
constexpr DWORD DDSCL_NORMAL = 0x00000008;
constexpr DWORD DDSCL_EXCLUSIVE = 0x00000010;

// Which fields of a surface description are valid.
constexpr DWORD DDSD_CAPS = 0x00000001;
constexpr DWORD DDSD_HEIGHT = 0x00000002;
constexpr DWORD DDSD_WIDTH = 0x00000004;
constexpr DWORD DDSD_PITCH = 0x00000008;
constexpr DWORD DDSD_BACKBUFFERCOUNT = 0x00000020;
constexpr DWORD DDSD_LPSURFACE = 0x00000800;
constexpr DWORD DDSD_PIXELFORMAT = 0x00001000;
constexpr DWORD DDSD_CKSRCBLT = 0x00010000;
constexpr DWORD DDSD_REFRESHRATE = 0x00040000;

// Surface capabilities.
constexpr DWORD DDSCAPS_BACKBUFFER = 0x00000004;
constexpr DWORD DDSCAPS_COMPLEX = 0x00000008;
constexpr DWORD DDSCAPS_FLIP = 0x00000010;
constexpr DWORD DDSCAPS_FRONTBUFFER = 0x00000020;
constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x00000040;
constexpr DWORD DDSCAPS_OVERLAY = 0x00000080;
constexpr DWORD DDSCAPS_PALETTE = 0x00000100;
constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x00000200;
constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x00000800;
constexpr DWORD DDSCAPS_TEXTURE = 0x00001000;
constexpr DWORD DDSCAPS_3DDEVICE = 0x00002000;
constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x00004000;
constexpr DWORD DDSCAPS_VISIBLE = 0x00008000;
constexpr DWORD DDSCAPS_WRITEONLY = 0x00010000;
constexpr DWORD DDSCAPS_ZBUFFER = 0x00020000;
constexpr DWORD DDSCAPS_LOCALVIDMEM = 0x10000000;

// Blits.
constexpr DWORD DDBLT_ASYNC = 0x00000200;
constexpr DWORD DDBLT_COLORFILL = 0x00000400;
constexpr DWORD DDBLT_DDFX = 0x00000800;
constexpr DWORD DDBLT_KEYDEST = 0x00002000;
constexpr DWORD DDBLT_KEYSRC = 0x00008000;
constexpr DWORD DDBLT_WAIT = 0x01000000;
constexpr DWORD DDBLT_DEPTHFILL = 0x02000000;
constexpr DWORD DDBLTFAST_NOCOLORKEY = 0x00000000;
constexpr DWORD DDBLTFAST_SRCCOLORKEY = 0x00000001;
constexpr DWORD DDBLTFAST_DESTCOLORKEY = 0x00000002;
constexpr DWORD DDBLTFAST_WAIT = 0x00000010;

constexpr DWORD DDFLIP_WAIT = 0x00000001;
constexpr DWORD DDFLIP_NOVSYNC = 0x00000008;

constexpr DWORD DDLOCK_WAIT = 0x00000001;
constexpr DWORD DDLOCK_READONLY = 0x00000010;
constexpr DWORD DDLOCK_WRITEONLY = 0x00000020;

// Overlay updates.
constexpr DWORD DDOVER_HIDE = 0x00000200;
constexpr DWORD DDOVER_SHOW = 0x00004000;

// Driver capabilities: the alignment it demands of overlay rectangles.
constexpr DWORD DDCAPS_ALIGNBOUNDARYDEST = 0x00000002;
constexpr DWORD DDCAPS_ALIGNSIZEDEST = 0x00000004;
constexpr DWORD DDCAPS_ALIGNBOUNDARYSRC = 0x00000008;
constexpr DWORD DDCAPS_ALIGNSIZESRC = 0x00000010;
constexpr DWORD DDCAPS_OVERLAY = 0x00000800;

constexpr DWORD DDCKEY_DESTBLT = 0x00000002;
constexpr DWORD DDCKEY_SRCBLT = 0x00000008;

constexpr DWORD DDWAITVB_BLOCKBEGIN = 0x00000001;
constexpr DWORD DDWAITVB_BLOCKEND = 0x00000004;

constexpr DWORD DDPCAPS_8BIT = 0x00000004;
constexpr DWORD DDPCAPS_ALLOW256 = 0x00000040;

constexpr HRESULT DDENUMRET_CANCEL = 0;
constexpr HRESULT DDENUMRET_OK = 1;

constexpr DWORD DDCREATE_HARDWAREONLY = 0x00000001;
constexpr DWORD DDENUM_ATTACHEDSECONDARYDEVICES = 0x00000001;

constexpr int MAX_DDDEVICEID_STRING = 512;

// ----------------------------------------------------------------- records
struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
};

struct DDSCAPS {
    DWORD dwCaps;
};

struct DDSCAPS2 {
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCaps3;
    DWORD dwCaps4;
};

// A surface description: size, pitch, pixel pointer of a lock, colour keys,
// pixel format and capabilities. The first record (with one-word caps) is
// the older form some calls still take.
struct DDSURFACEDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    LONG lPitch;
    DWORD dwBackBufferCount;
    DWORD dwRefreshRate;
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    LPVOID lpSurface;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};

struct DDSURFACEDESC2 {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    LONG lPitch;
    DWORD dwBackBufferCount;
    DWORD dwRefreshRate;
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    LPVOID lpSurface;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS2 ddsCaps;
    DWORD dwTextureStage;
};

// What a blit takes besides its rectangles: the fill colour or depth.
struct DDBLTFX {
    DWORD dwSize;
    DWORD dwDDFX;
    DWORD dwROP;
    DWORD dwFillColor;
    DWORD dwFillDepth;
    DDCOLORKEY ddckDestColorkey;
    DDCOLORKEY ddckSrcColorkey;
};

// The driver's capabilities: the fields the engine reads, then room up to
// the record's 380 bytes, which the engine copies whole.
struct DDCAPS {
    DWORD dwSize;
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCKeyCaps;
    DWORD dwFXCaps;
    DWORD dwPalCaps;
    DWORD dwVidMemTotal;
    DWORD dwVidMemFree;
    DWORD dwMaxVisibleOverlays;
    DWORD dwCurrVisibleOverlays;
    DWORD dwMinOverlayStretch;
    DWORD dwMaxOverlayStretch;
    DWORD dwAlignBoundarySrc;
    DWORD dwAlignSizeSrc;
    DWORD dwAlignBoundaryDest;
    DWORD dwAlignSizeDest;
    DWORD dwReserved[79];
};
static_assert(sizeof(DDCAPS) == 380, "DDCAPS is 380 bytes");

// Effects of an overlay update; the engine asks for none.
struct DDOVERLAYFX {
    DWORD dwSize;
};

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

struct DDDEVICEIDENTIFIER2 {
    char szDriver[MAX_DDDEVICEID_STRING];
    char szDescription[MAX_DDDEVICEID_STRING];
    LARGE_INTEGER liDriverVersion;
    DWORD dwVendorId;
    DWORD dwDeviceId;
    DWORD dwSubSysId;
    DWORD dwRevision;
    GUID guidDeviceIdentifier;
    DWORD dwWHQLLevel;
};

// -------------------------------------------------------------- interfaces
extern const GUID CLSID_DirectDraw7;
extern const GUID IID_IDirectDraw;
extern const GUID IID_IDirectDraw7;
extern const GUID IID_IDirectDrawSurface;
extern const GUID IID_IDirectDrawSurface7;
// The interfaces the multimedia streams exchange: the DirectDraw object they
// make their frame surfaces through, and the surface they read a frame from.
extern const GUID IID_IDirectDraw4;
extern const GUID IID_IDirectDrawSurface4;
// Direct3D 7's interface, which the DirectDraw object hands out (d3d.h).
extern const GUID IID_IDirect3D7;

class IDirectDrawClipper : public IUnknown {
public:
    virtual HRESULT SetHWnd(DWORD flags, HWND window) = 0;
    virtual HRESULT GetHWnd(HWND* window) = 0;
};

class IDirectDrawPalette : public IUnknown {
public:
    virtual HRESULT SetEntries(DWORD flags, DWORD start, DWORD count, const PALETTEENTRY* entries) = 0;
    virtual HRESULT GetEntries(DWORD flags, DWORD start, DWORD count, PALETTEENTRY* entries) = 0;
};

class IDirectDrawSurface7;
using LPDDENUMSURFACESCALLBACK7 = HRESULT (*)(IDirectDrawSurface7* surface, DDSURFACEDESC2* desc,
                                              LPVOID context);

class IDirectDrawSurface7 : public IUnknown {
public:
    virtual HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event) = 0;
    virtual HRESULT Unlock(RECT* rect) = 0;
    virtual HRESULT Blt(RECT* destRect, IDirectDrawSurface7* source, RECT* sourceRect, DWORD flags,
                        DDBLTFX* fx) = 0;
    virtual HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface7* source, RECT* sourceRect, DWORD flags) = 0;
    virtual HRESULT Flip(IDirectDrawSurface7* target, DWORD flags) = 0;
    virtual HRESULT GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** surface) = 0;
    virtual HRESULT AddAttachedSurface(IDirectDrawSurface7* surface) = 0;
    virtual HRESULT DeleteAttachedSurface(DWORD flags, IDirectDrawSurface7* surface) = 0;
    virtual HRESULT EnumAttachedSurfaces(LPVOID context, LPDDENUMSURFACESCALLBACK7 callback) = 0;
    virtual HRESULT SetColorKey(DWORD flags, DDCOLORKEY* key) = 0;
    virtual HRESULT GetColorKey(DWORD flags, DDCOLORKEY* key) = 0;
    virtual HRESULT GetDC(HDC* dc) = 0;
    virtual HRESULT ReleaseDC(HDC dc) = 0;
    virtual HRESULT SetClipper(IDirectDrawClipper* clipper) = 0;
    virtual HRESULT GetClipper(IDirectDrawClipper** clipper) = 0;
    virtual HRESULT SetPalette(IDirectDrawPalette* palette) = 0;
    virtual HRESULT GetPalette(IDirectDrawPalette** palette) = 0;
    virtual HRESULT GetCaps(DDSCAPS2* caps) = 0;
    virtual HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) = 0;
    virtual HRESULT GetPixelFormat(DDPIXELFORMAT* format) = 0;
    virtual HRESULT IsLost() = 0;
    virtual HRESULT Restore() = 0;
    // An overlay surface shown (DDOVER_SHOW: the source rectangle, or all of
    // it, over the destination rectangle of the desktop in front of the
    // given surface) or hidden (DDOVER_HIDE).
    virtual HRESULT UpdateOverlay(RECT* sourceRect, IDirectDrawSurface7* dest, RECT* destRect, DWORD flags,
                                  DDOVERLAYFX* fx) = 0;
};

// The surface interface the movie player reads frames through.
class IDirectDrawSurface4 : public IUnknown {
public:
    virtual HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event) = 0;
    virtual HRESULT Unlock(RECT* rect) = 0;
    virtual HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) = 0;
    virtual HRESULT IsLost() = 0;
    virtual HRESULT Restore() = 0;
};

// The DirectDraw interface handed to the multimedia streams; they reach the
// object itself through QueryInterface.
class IDirectDraw4 : public IUnknown {};

// The first surface interface, which the overlay probe still uses.
class IDirectDrawSurface : public IUnknown {
public:
    virtual HRESULT GetCaps(DDSCAPS* caps) = 0;
};

// The first DirectDraw interface: only what the overlay probe calls.
class IDirectDraw : public IUnknown {
public:
    virtual HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, IUnknown* outer) = 0;
    virtual HRESULT GetCaps(DDCAPS* driverCaps, DDCAPS* emulationCaps) = 0;
};

using LPDDENUMMODESCALLBACK2 = HRESULT (*)(DDSURFACEDESC2* desc, LPVOID context);

class IDirectDraw7 : public IUnknown {
public:
    // guid null: the primary display driver.
    virtual HRESULT Initialize(GUID* guid) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD refreshRate,
                                   DWORD flags) = 0;
    virtual HRESULT RestoreDisplayMode() = 0;
    // Takes a description of either record size; fills size, pitch, refresh
    // rate and pixel format.
    virtual HRESULT GetDisplayMode(DDSURFACEDESC2* desc) = 0;
    virtual HRESULT EnumDisplayModes(DWORD flags, DDSURFACEDESC2* filter, LPVOID context,
                                     LPDDENUMMODESCALLBACK2 callback) = 0;
    virtual HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** surface, IUnknown* outer) = 0;
    virtual HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, IUnknown* outer) = 0;
    virtual HRESULT CreatePalette(DWORD flags, PALETTEENTRY* entries, IDirectDrawPalette** palette,
                                  IUnknown* outer) = 0;
    virtual HRESULT GetCaps(DDCAPS* driverCaps, DDCAPS* emulationCaps) = 0;
    virtual HRESULT GetDeviceIdentifier(DDDEVICEIDENTIFIER2* identifier, DWORD flags) = 0;
    virtual HRESULT GetAvailableVidMem(DDSCAPS2* caps, DWORD* total, DWORD* free) = 0;
    virtual HRESULT GetVerticalBlankStatus(BOOL* inBlank) = 0;
    // DDERR_VERTICALBLANKINPROGRESS while the raster is in the blank.
    virtual HRESULT GetScanLine(DWORD* line) = 0;
    virtual HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;
    virtual HRESULT GetMonitorFrequency(DWORD* hertz) = 0;
    virtual HRESULT FlipToGDISurface() = 0;
};

// guid null: the primary display driver; iid IID_IDirectDraw7.
HRESULT DirectDrawCreateEx(GUID* guid, LPVOID* object, const GUID& iid, IUnknown* outer);
using LPDDENUMCALLBACKEXA = BOOL (*)(GUID* guid, LPSTR description, LPSTR name, LPVOID context,
                                     void* monitor);
// One driver: the primary display (null GUID).
HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA callback, LPVOID context, DWORD flags);

// --------------------------------------------------------------- test hooks
// What the display driver refuses or offers. The program runs with the
// default profile: every mode of 8, 16 or 32 bits is accepted at any rate,
// every cooperative level is granted, the overlay formats YUY2 and UYVY live
// in video memory. Tests narrow it to reach the engine's fall-backs.
struct PlatformDisplayMode {
    int width, height, bits;
    int refreshRate;  // -1: any rate (a refused mode), else only this rate
};
struct PlatformDirectDrawProfile {
    const PlatformDisplayMode* refusedModes;  // null-terminated by a width of 0
    HRESULT exclusiveLevelResult;             // answer to DDSCL_EXCLUSIVE requests (DD_OK grants)
    HRESULT normalLevelResult;                // answer to DDSCL_NORMAL requests
    bool failObjectCreation;                  // CoCreateInstance / DirectDrawCreateEx fail
    bool failInitialize;                      // IDirectDraw7::Initialize fails
    bool failClipperCreation;
    bool failZBuffer;            // Z-buffer surfaces cannot be made
    bool overlaysInVideoMemory;  // the YUY2 and UYVY overlays report video memory
    bool rgbOverlays;            // the 16-bit RGB overlay formats exist too
    bool sixteenBitsAre555;      // 16-bit display modes are X1R5G5B5
    bool primaryInSystemMemory;  // the primary reports system memory
    bool rasterStuck;            // the raster never reaches the blank
    DWORD minOverlayStretch, maxOverlayStretch;
};
// The default profile (see above).
PlatformDirectDrawProfile PlatformDefaultDirectDrawProfile();
// Installs a profile (copied; refusedModes must outlive it); null restores
// the default.
void PlatformSetDirectDrawProfile(const PlatformDirectDrawProfile* profile);

// Where the simulated raster reads time and how the layer's vertical-blank
// wait sleeps; null restores the monotonic clock and real sleeping.
struct PlatformRasterClock {
    std::uint64_t (*Microseconds)();
    void (*SleepMicroseconds)(std::uint64_t duration);
};
void PlatformSetRasterClock(const PlatformRasterClock* clock);

// Every DirectDraw call that changes the display or moves pixels onto it, as
// text ("Flip 0x1", "Blt primary 100,100,740,580 <- 0,0,640,480 0x1000000"),
// from the last clear on; for tests of which call a present makes.
int PlatformDirectDrawCallCount();
const char* PlatformDirectDrawCall(int index);
void PlatformClearDirectDrawCalls();

// Makes every surface report DDERR_SURFACELOST until restored.
void PlatformLoseAllSurfacesForTest();

// What a window's renderer puts on the screen: its picture with the visible
// overlays over it, as 0x00RRGGBB, top row first; false for a window that
// cannot show anything.
bool PlatformReadWindowOutput(HWND window, std::vector<std::uint32_t>* rgb, int* width, int* height);

// What a window shows: its client area's pixels as 0x00RRGGBB, top row
// first; false for a window that has shown nothing.
bool PlatformReadWindowPicture(HWND window, std::vector<std::uint32_t>* rgb, int* width, int* height);
// How often the window's picture was drawn (a present of a picture that did
// not change draws nothing).
int PlatformWindowPresentCount(HWND window);
// Plays a window system that gave the window this size whatever SDL asked
// for (a full-screen request that no window manager carried out); 0 x 0
// takes the window system's answer again.
void PlatformSetWindowSystemSizeForTest(HWND window, int width, int height);
