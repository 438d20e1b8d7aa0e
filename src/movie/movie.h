// The movie subsystem as start-up, the window procedure and the pump call it.
// With no movie open these have nothing to do.
#pragma once

int BuildYuvToRgbTables();
int PauseAllMovieHandles();
int ResumePausedMovies();
int SuspendDirectShowMovies();
int RedrawMovieOverlays();
