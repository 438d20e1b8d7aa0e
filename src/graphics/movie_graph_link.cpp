#include "graphics/movie_graph_link.h"

#include "graphics/graph_handle.h"
#include "graphics/surface2d.h"
#include "movie/theora_decoder.h"

int GetMovieSurfaceKind(int movie) {
    const MovieHandleData* data = GetMovieHandleData(movie);
    return data ? data->SurfaceKind : -1;
}

int TransferMovieFrameToSurface2D(MovieHandleData* movie, void* graph) {
    if (!movie) return -1;
    // A Theora frame is decoded on demand; nothing new means nothing to copy.
    if (movie->TheoraFlag && FetchTheoraFrame(movie->Decoder, 1, 0) == 0) return 0;
    // Frames of the RGB kind arrive in the stream's own layout and are always
    // converted; the others match the screen when their depths agree.
    return TransferMovieFrameImageToGraph2D(movie->CurrentFrameImage,
                                            movie->SurfaceKind == MOVIE_SURFACE_RGB24, movie->FrameWidth,
                                            movie->FrameHeight, static_cast<GraphRecord*>(graph));
}
