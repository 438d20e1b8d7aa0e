/*
 * Each movie entry point defined here does no work and returns 0.
 */
#include "movie/movie.h"

int BuildYuvToRgbTables() { return 0; }
int PauseAllMovieHandles() { return 0; }
int ResumePausedMovies() { return 0; }
int SuspendDirectShowMovies() { return 0; }
int RedrawMovieOverlays() { return 0; }
