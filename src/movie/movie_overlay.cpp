#include "movie/movie.h"

// Overlay movies come with the stream player's overlay surfaces.
int DrawMovieOverlay(int, int, int, int movie, int) { return GetMovieHandleData(movie) ? 0 : -1; }
int RedrawMovieOverlays() { return 0; }
