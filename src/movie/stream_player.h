// The stream player: every movie file that is not Ogg Theora plays through
// the platform's multimedia streams into a DirectDraw surface, its sound
// through the platform's own audio output.
#pragma once

#include "movie/movie_handle.h"

class IDirectDraw7;

// Opens the file into a record OpenMovie allocated (or re-opens a suspended
// one). 0, or -1 after a logged failure with everything acquired released.
int OpenDirectShowMovie(IDirectDraw7* directDraw, MovieHandleData* movie, const char* path, int* width,
                        int* height, int surfaceKind);
// The deletion's part: hides an overlay, frees the frame copy, releases the
// interfaces and closes the update event.
void ReleaseDirectShowMovie(MovieHandleData* movie);
// The refresh of a stream-player movie; 0.
int RefreshDirectShowMovie(MovieHandleData* movie);
// Pauses or runs the movie's stream; 0 when the movie is suspended and was
// left alone, 1 when done.
int PauseDirectShowMovie(MovieHandleData* movie);
int RunDirectShowMovie(MovieHandleData* movie);

int RestoreMovieSurfaces(int movie);
int SuspendDirectShowMovies();
int ReopenSuspendedMovies();
