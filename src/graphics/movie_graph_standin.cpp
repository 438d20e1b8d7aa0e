// Until the movie side hands its frames to graphs: no frame reaches a 2D
// graph.
#include "graphics/movie_graph_standin.h"

int GetMovieSurfaceKind(int movie) {
    const MovieHandleData* data = GetMovieHandleData(movie);
    return data ? data->SurfaceKind : -1;
}
// With movies, the frame (fetched first for a Theora movie) goes through
// TransferMovieFrameImageToGraph2D.
int TransferMovieFrameToSurface2D(MovieHandleData*, void*) { return -1; }
