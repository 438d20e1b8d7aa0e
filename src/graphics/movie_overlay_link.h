// The movie overlay a graph draw moves when its graph plays a movie as an
// overlay. Movies are built beside the graphics core; until their header is
// in the tree the declaration below stands in (same name and arguments) and
// answers as without movies.
#pragma once

#if __has_include("movie/movie_handle.h")
#include "movie/movie.h"
#define MORVEL_MOVIE_OVERLAY_STANDIN 0
#else
#define MORVEL_MOVIE_OVERLAY_STANDIN 1
// STAND-IN until movies land: no movie exists, so there is no overlay. -1.
int DrawMovieOverlay(int x, int y, int scale, int movie, int showFlag);
#endif
