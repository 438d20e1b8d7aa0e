// The screen module's one record: everything that stands for the physical
// screen (the DirectDraw object and its surfaces, or the software screens),
// the screen's format and mode, the rendering-mode flags, the copy and frame
// timing found at each mode change, and where 2D drawing writes now. Zero at
// load; other parts of the engine read it through the getters of screen.h.
#pragma once

#include "image/color_format.h"
#include "morvel.h"
#include "platform/ddraw/ddraw.h"
#include "softrender/draw/memimg.h"

// The mode an unset screen reads as, and the last fall-back of a mode change.
constexpr int DEFAULT_SCREEN_WIDTH = 640;
constexpr int DEFAULT_SCREEN_HEIGHT = 480;
constexpr int DEFAULT_SCREEN_COLOR_BITS = 16;
// DrawTarget holds MORVEL_SCREEN_FRONT or MORVEL_SCREEN_BACK for the screens.
// The screen format kinds the DirectDraw 2D path tells apart.
constexpr int SCREEN_FORMAT_RGB565 = 0;
constexpr int SCREEN_FORMAT_XRGB1555 = 1;
constexpr int SCREEN_FORMAT_XRGB8888 = 2;
constexpr int SCREEN_FORMAT_OTHER = 3;
// The window timer that copies the temporary primary to the window.
constexpr UINT_PTR TEMP_PRIMARY_TIMER_ID = 0x7FFF;
constexpr UINT TEMP_PRIMARY_TIMER_MS = 17;

struct ScreenState {
    // DirectDraw objects.
    IDirectDraw7* DirectDraw;
    IDirectDrawClipper* ScreenClipper;
    IDirectDrawPalette* ScreenPalette;
    PALETTEENTRY PaletteEntries[256];
    DDCAPS DriverCaps;
    // The display's format and the screen's mode.
    DDPIXELFORMAT ScreenPixelFormat;
    MorvelPixelFormat PublicPixelFormat;  // the same 32 bytes, as GetScreenPixelFormat hands them out
    ColorFormat ScreenColorFormat;
    int ScreenFormatKind;
    int ScreenWidth, ScreenHeight;  // 0: not set, read as the default
    int ScreenColorBits;            // 0: not set
    int RefreshRate;                // 0: the driver chooses
    int SurfaceColorBits;           // 0: read as the default
    int CooperativeFlags;
    int DisplayModeChanged;
    int OverlayFormatIndex;
    HWND DirectDrawWindow;
    // Main surfaces (hardware mode) or software screens (software mode).
    IDirectDrawSurface7* PrimarySurface;
    IDirectDrawSurface7* BackSurface;
    IDirectDrawSurface7* TempPrimarySurface;
    IDirectDrawSurface7* WorkSurface1;
    IDirectDrawSurface7* WorkSurface2;
    IDirectDrawSurface7* ZBufferSurface;
    MEMIMG FrontImage, BackImage, ZImage;
    // 1 while ZImage may hold anything but the far depth a clear fills: from
    // its creation and from every draw that tests or writes depth until the
    // next clear. A clear of an untouched ZImage then skips the refill.
    int ZImageTouched;
    int ScreensAreImages;
    // Rendering mode.
    int SoftwareDrawMode;  // always set together with GdiOutputMode
    int GdiOutputMode;
    int SoftwareRenderRequest;
    int UseTempPrimary;
    int GdiPresentRequest;
    int GdiPresentActive;  // 1, 0, or -1: re-evaluate on the next request
    int DirectDrawStarted;
    // Copy and frame timing of the last mode change.
    int BitBltPreferred;
    int FrameTimeMs;          // -1: none measured
    int RefreshHz;            // -1: neither read nor measured
    int MinVBlankIntervalMs;  // -1: none
    int LastModeChangeTime;   // 0 before the first change
    // Where 2D drawing writes.
    IDirectDrawSurface7* DrawTargetSurface;
    int DrawTargetOffsetX, DrawTargetOffsetY;
    MEMIMG* DrawTargetImage;
    MEMIMG* DrawTargetZImage;
    int FrontScreenStale;
    int LastVBlankTime;
};
extern ScreenState Screen;

// The software screens' depth image for a draw that tests or writes depth,
// or null; marks it for the next clear to refill.
inline MEMIMG* ScreenZImageForDepthDraw() {
    if (!IsMemImgValid(&Screen.ZImage)) return nullptr;
    Screen.ZImageTouched = 1;
    return &Screen.ZImage;
}

// The colour screens and draw targets are cleared to; nothing in the engine
// changes it.
struct BackgroundColorRGB {
    int Red, Green, Blue;
};
constexpr BackgroundColorRGB BackgroundColor = {0, 0, 0};

// Width, height and depth with the defaults of an unset mode.
inline int ScreenWidthOrDefault() { return Screen.ScreenWidth ? Screen.ScreenWidth : DEFAULT_SCREEN_WIDTH; }
inline int ScreenHeightOrDefault() {
    return Screen.ScreenHeight ? Screen.ScreenHeight : DEFAULT_SCREEN_HEIGHT;
}
inline int SurfaceBitsOrDefault() {
    return Screen.SurfaceColorBits ? Screen.SurfaceColorBits : DEFAULT_SCREEN_COLOR_BITS;
}
// Gives the unset parts of the screen's mode their defaults.
inline void FillUnsetScreenMode() {
    if (Screen.ScreenWidth == 0) Screen.ScreenWidth = DEFAULT_SCREEN_WIDTH;
    if (Screen.ScreenHeight == 0) Screen.ScreenHeight = DEFAULT_SCREEN_HEIGHT;
    if (Screen.ScreenColorBits == 0) Screen.ScreenColorBits = DEFAULT_SCREEN_COLOR_BITS;
}

// Releases a COM object and clears the pointer.
template <class T>
void ReleaseObject(T*& object) {
    if (object) object->Release();
    object = nullptr;
}
