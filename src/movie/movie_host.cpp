#include "movie/movie_host.h"

#include "graphics/screen.h"
#include "sound/sound.h"

namespace {

IDirectDraw7* ScreenDirectDraw() { return static_cast<IDirectDraw7*>(GetDirectDrawObject()); }
// The screen offers no YUV surfaces yet: frames reach graphs as pictures.
IDirectDrawSurface7* NoYuvSurface(int, int, DWORD) { return nullptr; }
int RefuseLock(IDirectDrawSurface7*, void**, int*) { return -1; }
void NoSurfaceCall(IDirectDrawSurface7*) {}

constexpr MovieHost kEngineMovieHost = {
    GetSoundLoadMode,   SetSoundLoadMode, LoadSoundFromFile, StopSoundHandle,
    GetSoundPositionMs, PlaySoundHandle,  DeleteSoundHandle, ScreenDirectDraw,
    NoYuvSurface,       RefuseLock,       NoSurfaceCall,     NoSurfaceCall,
};

MovieHost g_MovieHost = kEngineMovieHost;

}  // namespace

void SetMovieHost(const MovieHost* host) { g_MovieHost = host ? *host : kEngineMovieHost; }
const MovieHost& GetMovieHost() { return g_MovieHost; }
