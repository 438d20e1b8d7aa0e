/*
 * Defines the -1 overlay draw only when movie headers are absent.
 */
#include "graphics/movie_overlay_link.h"

#if MORVEL_MOVIE_OVERLAY_STANDIN
int DrawMovieOverlay(int, int, int, int, int) { return -1; }
#endif
