#include "graphics/graph/movie_graph_link.h"

#include "graphics/draw2d/surface2d.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/texture_piece.h"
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

int UpdateMovieSurface3DData(MovieHandleData* movie, void* graph) {
    GraphRecord* record = static_cast<GraphRecord*>(graph);
    if (!movie || !record) return 0;
    if (!record->Format.TextureFlag) return TransferMovieFrameToSurface2D(movie, graph);
    if (movie->TheoraFlag && FetchTheoraFrame(movie->Decoder, 1, 0) == 0) return 0;
    const GraphImage* frame = movie->CurrentFrameImage;
    if (!frame || !frame->Pixels) return 0;
    // Each piece takes its own rectangle of the frame; the copy is cut to the
    // frame, so a frame smaller than the graph leaves the rest as it was.
    for (int i = 0; i < record->PieceCount && i < GRAPH_PIECE_MAX; ++i) {
        const Surface3DData* piece = GetSurface3DData(record->PieceHandles[i]);
        if (!piece) return 0;
        const RECT source = {piece->SourceX, piece->SourceY, piece->SourceX + piece->Width,
                             piece->SourceY + piece->Height};
        BltImageToSurface3DData(frame, nullptr, &source, piece->TextureX, piece->TextureY,
                                record->PieceHandles[i]);
    }
    return 0;
}
