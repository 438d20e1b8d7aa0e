// What graphs read of movies: the movie subsystem's own operations, plus the
// two the graph loader needs that belong to the graphics side.
#pragma once

#include "movie/movie.h"
#include "movie/movie_handle.h"
#include "movie/stream_player.h"

// The movie's surface kind (0 plain, 1 overlay, 2 RGB), -1 for no movie.
int GetMovieSurfaceKind(int movie);

// The frame callback of 2D movie graphs: the movie's current frame into the
// graph (the GraphRecord is the user data). 0 or -1.
int TransferMovieFrameToSurface2D(MovieHandleData* movie, void* graph);
