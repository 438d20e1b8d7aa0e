// Until movies exist: no movie opens, so no graph shows one.
#include "graphics/movie_graph_standin.h"

int OpenMovie(const char*, int*, int*, int) { return -1; }
int DeleteMovieHandle(int) { return 0; }
MovieHandleData* GetMovieHandleData(int) { return nullptr; }
int SetMovieFrameCallback(int, MovieFrameCallback, void*) { return -1; }
int RefreshMovieFrame(int) { return 0; }
int RestoreMovieSurfaces(int) { return 0; }
int GetMovieSurfaceKind(int) { return -1; }
// With movies, the frame (fetched first for a Theora movie) goes through
// TransferMovieFrameImageToGraph2D.
int TransferMovieFrameToSurface2D(MovieHandleData*, void*) { return -1; }
