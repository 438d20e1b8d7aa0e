// What graphs need of movies: opening, the frame callback, refreshing and
// restoring come from the movie subsystem; the surface kind and the 2D frame
// transfer stand in until graphs show movie frames.
#pragma once

#include "movie/movie_handle.h"
#include "movie/stream_player.h"

// The movie's surface kind (0 plain, 1 overlay, 2 RGB), -1 for no movie.
int GetMovieSurfaceKind(int movie);

// The frame callback of 2D movie graphs: the movie's current frame into the
// graph (the GraphRecord is the user data). 0 or -1.
int TransferMovieFrameToSurface2D(MovieHandleData* movie, void* graph);
