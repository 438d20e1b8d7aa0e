#include "movie/movie_host.h"

#include "graphics/screen.h"

namespace {

// The sound system offers no stream sounds yet: a movie plays without its
// sound track and follows the clock.
int NoLoadMode() { return 0; }
int SetNoLoadMode(int mode) { return mode >= 0 && mode <= 3 ? 0 : -1; }
int NoSound(const char*, int, int) { return -1; }
int RefuseSound(int) { return -1; }
int RefusePlay(int, int, int) { return -1; }
int RefuseDelete(int, int) { return -1; }

IDirectDraw7* ScreenDirectDraw() { return static_cast<IDirectDraw7*>(GetDirectDrawObject()); }
// The screen offers no YUV surfaces yet: frames reach graphs as pictures.
IDirectDrawSurface7* NoYuvSurface(int, int, DWORD) { return nullptr; }
int RefuseLock(IDirectDrawSurface7*, void**, int*) { return -1; }
void NoSurfaceCall(IDirectDrawSurface7*) {}

constexpr MovieHost kEngineMovieHost = {
    NoLoadMode,   SetNoLoadMode,    NoSound,      RefuseSound, RefuseSound,   RefusePlay,
    RefuseDelete, ScreenDirectDraw, NoYuvSurface, RefuseLock,  NoSurfaceCall, NoSurfaceCall,
};

MovieHost g_MovieHost = kEngineMovieHost;

}  // namespace

void SetMovieHost(const MovieHost* host) { g_MovieHost = host ? *host : kEngineMovieHost; }
const MovieHost& GetMovieHost() { return g_MovieHost; }
