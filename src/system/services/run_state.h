// Whether the engine is started. Start-up and shutdown (the shell, at the top
// of the engine) set these flags; every layer below reads them here, so no
// layer has to reach up into the shell's own state.
#pragma once

// 1 while the engine is started (from the end of start-up to shutdown).
int IsEngineInitialised();
// 1 while start-up runs.
int IsEngineInitialising();
void SetEngineInitialised(int flag);
void SetEngineInitialising(int flag);
