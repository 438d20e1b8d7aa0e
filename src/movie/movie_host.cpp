#include "movie/movie_host.h"

#include "graphics/draw_state.h"
#include "graphics/screen.h"
#include "image/color_format.h"
#include "sound/sound.h"

namespace {

IDirectDraw7* ScreenDirectDraw() { return static_cast<IDirectDraw7*>(GetDirectDrawObject()); }
// The screen offers no YUV surfaces yet: frames reach graphs as pictures.
IDirectDrawSurface7* NoYuvSurface(int, int, DWORD) { return nullptr; }
int RefuseLock(IDirectDrawSurface7*, void**, int*) { return -1; }
void NoSurfaceCall(IDirectDrawSurface7*) {}

// Overlay movies need the stream player's overlay surfaces: until the screen
// offers them, nothing is shown.
int WindowMode() { return 1; }
int NoClipBox(RECT*) { return -1; }
int NoClientRect(RECT* rect) {
    *rect = RECT{};
    return 0;
}
void NoAlignment(MovieOverlayAlignment* alignment) { *alignment = MovieOverlayAlignment{}; }
void NoOverlay(IDirectDrawSurface7*, RECT*, RECT*, DWORD) {}

int ScreenModeBits() { return GetScreenColorFormat()->ColorBitDepth; }

constexpr MovieHost kEngineMovieHost = {
    GetSoundLoadMode,   SetSoundLoadMode,
    LoadSoundFromFile,  StopSoundHandle,
    GetSoundPositionMs, PlaySoundHandle,
    DeleteSoundHandle,  ScreenDirectDraw,
    NoYuvSurface,       RefuseLock,
    NoSurfaceCall,      NoSurfaceCall,
    WindowMode,         NoClipBox,
    NoClientRect,       NoAlignment,
    NoOverlay,          GetScreenColorBits,
    ScreenModeBits,     GetScreenPixelFormat,
    IsSoftwareDrawMode, GetOverlayPixelFormat,
    GetFlipCounter,
};

MovieHost g_MovieHost = kEngineMovieHost;

}  // namespace

void SetMovieHost(const MovieHost* host) { g_MovieHost = host ? *host : kEngineMovieHost; }
const MovieHost& GetMovieHost() { return g_MovieHost; }
