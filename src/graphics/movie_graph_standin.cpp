// Until graphs show movie frames: no graph knows a movie's surface kind or
// takes its frames.
#include "graphics/movie_graph_standin.h"

int GetMovieSurfaceKind(int) { return -1; }
// With movies, the frame (fetched first for a Theora movie) goes through
// TransferMovieFrameImageToGraph2D.
int TransferMovieFrameToSurface2D(MovieHandleData*, void*) { return -1; }
