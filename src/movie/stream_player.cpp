// The stream player's place: movies that are not Ogg Theora need the
// screen's DirectDraw surfaces, which OpenMovie asks for before it calls the
// opener; until the screen offers them no such movie opens.
#include "movie/stream_player.h"

int OpenDirectShowMovie(IDirectDraw7*, MovieHandleData*, const char*, int*, int*, int) { return -1; }
void ReleaseDirectShowMovie(MovieHandleData*) {}
int RefreshDirectShowMovie(MovieHandleData*) { return 0; }
int PauseDirectShowMovie(MovieHandleData*) { return 0; }
int RunDirectShowMovie(MovieHandleData*) { return 0; }
int RestoreMovieSurfaces(int) { return 0; }
int SuspendDirectShowMovies() { return 0; }
int ReopenSuspendedMovies() { return 0; }
