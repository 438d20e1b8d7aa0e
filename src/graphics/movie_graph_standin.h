// What graphs need of movies. Movies open, play and are deleted through the
// movie subsystem; what graphs still lack of it (a frame copied into a 2D
// graph) stands in here: no movie graph shows a frame yet.
#pragma once

#include "movie/movie_handle.h"   // opening, deleting, frame callbacks, refresh
#include "movie/stream_player.h"  // surfaces restored after a display loss

// The movie's surface kind (0 plain, 1 overlay, 2 RGB), -1 for no movie.
int GetMovieSurfaceKind(int movie);

// The frame callback of 2D movie graphs (standing in, -1): the movie's
// current frame into the graph (the GraphRecord is the user data).
int TransferMovieFrameToSurface2D(MovieHandleData* movie, void* graph);
