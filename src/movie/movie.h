// The movie subsystem as the rest of the engine calls it: engine start-up
// (the colour tables), the window procedure (pause, resume, suspension around
// a display change), the message pump (overlays) and the graphics core
// (opening movie graphs, frame refresh, surface restore, the Theora frame).
#pragma once

#include "movie/movie_handle.h"
#include "movie/stream_player.h"
#include "movie/theora_decoder.h"
#include "movie/yuv_convert.h"

// Shows, places or hides an overlay movie's picture over the screen at a
// client-area position and whole-number scale; -1 for an invalid handle.
int DrawMovieOverlay(int x, int y, int scale, int movie, int show);
// Places every overlay movie again with its last parameters. 0.
int RedrawMovieOverlays();
