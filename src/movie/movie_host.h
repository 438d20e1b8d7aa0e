// What the movies need of the sound system and of the screen's DirectDraw
// object, gathered in one replaceable record: the engine's own functions by
// default, a test's stand-ins when it installs them.
#pragma once

#include <cstdint>

#include "platform/ddraw/ddraw_types.h"
#include "platform/kernel/win32.h"

class IDirectDraw7;
class IDirectDrawSurface7;

struct MovieHost {
    // The sound system, for a Theora movie's Vorbis track. Load mode 3
    // streams a sound from its file while it plays.
    int (*GetSoundLoadMode)();
    int (*SetSoundLoadMode)(int mode);
    int (*LoadSoundFromFile)(const char* path, int bufferCount, int shareWith);
    int (*StopSoundHandle)(int sound);
    int (*GetSoundPositionMs)(int sound);
    int (*PlaySoundHandle)(int sound, int playType, int fromTop);
    int (*DeleteSoundHandle)(int sound, int unused);

    // The screen's DirectDraw object; null while there is none.
    IDirectDraw7* (*GetDirectDrawObject)();
    // The Theora decoder's YUV surface in video memory: CreateYuvSurface
    // gives a surface of the four-character code at the size, or null; the
    // lock is write-only and never waits (0, or -1 when refused).
    IDirectDrawSurface7* (*CreateYuvSurface)(int width, int height, DWORD fourCC);
    int (*LockYuvSurface)(IDirectDrawSurface7* surface, void** pixels, int* pitch);
    void (*UnlockYuvSurface)(IDirectDrawSurface7* surface);
    void (*ReleaseYuvSurface)(IDirectDrawSurface7* surface);

    // Overlays: the main window's mode, what of its client area can be drawn
    // (a clip-box result as GDI gives it, the box in client coordinates; -1
    // without a device context), where the client area lies on the screen,
    // the display driver's overlay alignment, and the overlay update of a
    // surface over the front buffer (the DirectDraw flags).
    int (*IsWindowMode)();
    int (*GetClientClipBox)(RECT* clipBox);
    int (*GetClientScreenRect)(RECT* rect);
    void (*GetOverlayAlignment)(struct MovieOverlayAlignment* alignment);
    void (*UpdateOverlay)(IDirectDrawSurface7* surface, RECT* source, RECT* dest, DWORD flags);

    // The screen, for the stream player's frame surfaces: the colour-depth
    // setting (16 when none), the depth of the mode in use, the display's
    // pixel format, whether drawing goes to software screens, the overlay
    // format found at start-up (null: none), and the count of presented
    // frames.
    int (*GetScreenColorBits)();
    int (*GetScreenModeBits)();
    const DDPIXELFORMAT* (*GetScreenPixelFormat)();
    int (*IsSoftwareDrawMode)();
    const DDPIXELFORMAT* (*GetOverlayPixelFormat)();
    std::uint64_t (*GetFlipCounter)();
};

// Clip-box results.
enum MovieClipRegion : int {
    MOVIE_REGION_ERROR = 0,
    MOVIE_REGION_NULL = 1,
    MOVIE_REGION_SIMPLE = 2,
    MOVIE_REGION_COMPLEX = 3,
};

// The alignment the display driver demands of overlay rectangles; 0 where
// it demands none.
struct MovieOverlayAlignment {
    DWORD BoundarySource;
    DWORD SizeSource;
    DWORD BoundaryDest;
    DWORD SizeDest;
};

constexpr DWORD MOVIE_OVERLAY_HIDE = 0x00000200;  // DDOVER_HIDE
constexpr DWORD MOVIE_OVERLAY_SHOW = 0x00004000;  // DDOVER_SHOW

// Copied; null restores the engine's own functions.
void SetMovieHost(const MovieHost* host);
const MovieHost& GetMovieHost();
