// The game's top level: start-up, the frame loop with its three screens,
// the 16 ms frame pacing and shutdown.
#pragma once

// The whole program: -1 when the engine cannot start, else 0 at the end.
// programPath is how the program was started (argv[0]), for the hint it
// gives when its data is missing.
int RunGame(const char* programPath = nullptr);

// One frame's screens (title, play, result) for the pad state read at its
// start; a screen that moves the state on lets the next one run in the same
// frame. Returns 1 when the game is to quit (no wait, no present).
int RunGameFrame();
void UpdateTitleScene();
void UpdateResultScene();
// Sleeps out the rest of the frame's 16 ms.
void WaitNextFrame();
