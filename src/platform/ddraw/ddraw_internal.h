// Shared records of the DirectDraw side of the layer: the display mode in
// force, the simulated raster, the driver profile, the call record, pixel
// layouts and the pixel copies every surface operation uses.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ddraw/ddraw.h"

namespace platform_ddraw {

// ------------------------------------------------------------------ display
// The display as programs see it: the mode a program set (full screen) or
// the desktop. Changing it posts WM_DISPLAYCHANGE to every window, as the
// system does.
struct DisplayMode {
    int width = 0;
    int height = 0;
    int bits = 0;
    int refreshRate = 0;
};
DisplayMode CurrentDisplay();
bool IsDisplayModeSet();
// The mode a program set, when one is in force.
bool DisplayModeInForce(DisplayMode* mode);
// Sets a mode (the caller has checked the profile) or returns to the desktop.
void SetDisplay(const DisplayMode& mode);
void RestoreDesktopDisplay();
// Whether the profile refuses the mode at this rate (0: the driver's choice).
bool IsModeRefused(int width, int height, int bits, int refreshRate);
const PlatformDirectDrawProfile& Profile();

// ----------------------------------------------------------------- layouts
// A pixel layout: bits per pixel (8 with a palette, 16, 32) and channel masks.
struct PixelLayout {
    int bits = 32;
    DWORD red = 0xFF0000, green = 0xFF00, blue = 0xFF;
    const PALETTEENTRY* palette = nullptr;  // 8-bit layouts
};
PixelLayout LayoutOf(const DDPIXELFORMAT& format, const PALETTEENTRY* palette);
// The display's pixel format for a colour depth (8, 16 or 32).
DDPIXELFORMAT DisplayPixelFormat(int bits);
// The layout that presentation writes: 8-bit displays are shown as 32 bits.
PixelLayout PresentationLayout(int displayBits);

// A rectangle of pixels in memory.
struct PixelRect {
    std::uint8_t* pixels = nullptr;  // top-left pixel of the rectangle
    int pitch = 0;
    int width = 0;
    int height = 0;
    PixelLayout layout;
};

// Copies source to destination, scaled to the destination's size by the
// nearest pixel, converting layouts; with a key, source pixels equal to it
// (raw values) are skipped. Only destination pixels inside clip (relative to
// the destination's top-left; null: all) are written.
void CopyPixels(const PixelRect& dest, const PixelRect& source, const DWORD* sourceKey,
                const RECT* clip = nullptr);
// CopyPixels into a destination that holds its last picture (a window):
// rows that already hold the source are not written again. False when every
// pixel was as it is now.
bool CopyChangedPixels(const PixelRect& dest, const PixelRect& source, const DWORD* sourceKey);
void FillPixels(const PixelRect& dest, DWORD value);

// ------------------------------------------------------------------- raster
std::uint64_t RasterMicroseconds();
void RasterSleep(std::uint64_t microseconds);
struct RasterPosition {
    bool inBlank;
    DWORD line;
};
RasterPosition ReadRaster();
// Microseconds until the next blank begins (0 while one is in progress only
// when waiting for its end).
std::uint64_t MicrosecondsUntilBlank(bool untilEnd);
constexpr int kRefreshRate = 60;

// ------------------------------------------------------------- call record
void RecordCall(const std::string& text);

// ----------------------------------------------------------------- objects
HRESULT CreateDirectDrawObject(const GUID& iid, void** object);
// The Direct3D object a DirectDraw object hands out (d3d_object.cpp).
HRESULT CreateDirect3DObject(IDirectDraw7* directDraw, void** object);
// Whether the Direct3D driver takes a texture of this size.
HRESULT CheckTextureSize(int width, int height);
// Every surface reports DDERR_SURFACELOST until restored (display loss).
void LoseAllSurfaces();

}  // namespace platform_ddraw
