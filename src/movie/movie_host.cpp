/*
 * Gathers the engine's sound functions and adapters over its screen, window and DirectDraw state
 * into one default movie host record, and keeps the active copy that GetMovieHost returns. The
 * screen adapters turn shell-link, driver-caps and pixel-format queries into the shapes the movie
 * code calls. By default the YUV surface entries create nothing and refuse every lock.
 * SetMovieHost replaces the whole copy at once, so a caller's record need not outlive the call.
 */
#include "movie/movie_host.h"

#include "graphics/draw2d/draw_state.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/shell_link.h"
#include "image/color_format.h"
#include "platform/ddraw/ddraw.h"
#include "platform/window/gdi_basic.h"
#include "sound/sound.h"

namespace {

IDirectDraw7* ScreenDirectDraw() { return static_cast<IDirectDraw7*>(GetDirectDrawObject()); }
// The screen offers no YUV surfaces yet: frames reach graphs as pictures.
IDirectDrawSurface7* NoYuvSurface(int, int, DWORD) { return nullptr; }
// -1 is the lock's refused result; pixels and pitch are left unwritten.
int RefuseLock(IDirectDrawSurface7*, void**, int*) { return -1; }
void NoSurfaceCall(IDirectDrawSurface7*) {}

// Overlays sit over the main window's client area, on the desktop.
int WindowMode() { return ShellLink().IsWindowMode(); }
// Gives GDI's clip-box result (the MovieClipRegion values), or -1 without a window or device
// context; the context is released before returning, so none is held between overlay draws.
int ClientClipBox(RECT* box) {
    HWND window = ShellLink().WindowHandle();
    HDC dc = window ? GetDC(window) : nullptr;
    if (!dc) return -1;
    const int region = GetClipBox(dc, box);
    ReleaseDC(window, dc);
    return region;
}
// The rect is zeroed first, so whatever ClientRectOnDesktop leaves unwritten reads as 0.
int ClientOnScreen(RECT* rect) {
    *rect = RECT{};
    return ShellLink().ClientRectOnDesktop(rect);
}
void DriverAlignment(MovieOverlayAlignment* alignment) {
    *alignment = MovieOverlayAlignment{};
    DDCAPS caps{};
    // When the caps query fails, the alignment stays all zero, meaning the driver demands none.
    if (GetDirectDrawCaps(&caps) != 0) return;
    // Each value is taken only when its cap bit is set; otherwise it stays 0.
    if (caps.dwCaps & DDCAPS_ALIGNBOUNDARYSRC) alignment->BoundarySource = caps.dwAlignBoundarySrc;
    if (caps.dwCaps & DDCAPS_ALIGNSIZESRC) alignment->SizeSource = caps.dwAlignSizeSrc;
    if (caps.dwCaps & DDCAPS_ALIGNBOUNDARYDEST) alignment->BoundaryDest = caps.dwAlignBoundaryDest;
    if (caps.dwCaps & DDCAPS_ALIGNSIZEDEST) alignment->SizeDest = caps.dwAlignSizeDest;
}
// The result is not looked at: a refused update leaves the overlay as it was.
void OverlayOverFrontBuffer(IDirectDrawSurface7* surface, RECT* source, RECT* dest, DWORD flags) {
    if (surface) surface->UpdateOverlay(source, GetFrontBufferSurface(), dest, flags, nullptr);
}

// The display's format as the DirectDraw calls take it (the public record
// holds the same 32 bytes).
const DDPIXELFORMAT* ScreenDisplayFormat() {
    // Static, so the returned pointer stays valid, but every call rewrites this one record.
    static DDPIXELFORMAT format;
    const MorvelPixelFormat* shown = GetScreenPixelFormat();
    format = DDPIXELFORMAT{};
    format.dwSize = sizeof format;
    format.dwFlags = shown->Flags;
    format.dwFourCC = shown->FourCC;
    format.dwRGBBitCount = shown->RGBBitCount;
    format.dwRBitMask = shown->RedMask;
    format.dwGBitMask = shown->GreenMask;
    format.dwBBitMask = shown->BlueMask;
    format.dwRGBAlphaBitMask = shown->AlphaMask;
    return &format;
}

int ScreenModeBits() { return GetScreenColorFormat()->ColorBitDepth; }

// Positional: the entries must follow MovieHost's field order exactly, 23 in all.
constexpr MovieHost kEngineMovieHost = {
    GetSoundLoadMode,   SetSoundLoadMode,       LoadSoundFromFile,  StopSoundHandle, GetSoundPositionMs,
    PlaySoundHandle,    DeleteSoundHandle,      ScreenDirectDraw,   NoYuvSurface,    RefuseLock,
    NoSurfaceCall,      NoSurfaceCall,          WindowMode,         ClientClipBox,   ClientOnScreen,
    DriverAlignment,    OverlayOverFrontBuffer, GetScreenColorBits, ScreenModeBits,  ScreenDisplayFormat,
    IsSoftwareDrawMode, GetOverlayPixelFormat,  GetFlipCounter,
};

MovieHost g_MovieHost = kEngineMovieHost;

}  // namespace

void SetMovieHost(const MovieHost* host) { g_MovieHost = host ? *host : kEngineMovieHost; }
const MovieHost& GetMovieHost() { return g_MovieHost; }
