// What graphs need of movies, standing in until movies exist: no movie can
// be opened, so a file that no image reader takes fails to load. The movie
// subsystem's own declarations replace these (same names and arguments).
#pragma once

struct MovieHandleData;

// Called after each frame refresh with the movie and the user data.
using MovieFrameCallback = int (*)(MovieHandleData* movie, void* userData);

int OpenMovie(const char* path, int* width, int* height, int surfaceRequest);
int DeleteMovieHandle(int movie);
MovieHandleData* GetMovieHandleData(int movie);
int SetMovieFrameCallback(int movie, MovieFrameCallback callback, void* userData);
int RefreshMovieFrame(int movie);
int RestoreMovieSurfaces(int movie);
// The movie's surface kind (0 plain, 1 overlay, 2 RGB), -1 for no movie.
int GetMovieSurfaceKind(int movie);

// The frame callback of 2D movie graphs: the movie's current frame into the
// graph (the GraphRecord is the user data). 0 or -1.
int TransferMovieFrameToSurface2D(MovieHandleData* movie, void* graph);
