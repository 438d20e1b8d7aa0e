// Engine start-up and shutdown in their fixed order, COM start-up and the
// fatal exit.
#pragma once

int InitializeEngineNoLock();
int ShutdownEngineNoLock();
int InitCOM();
// Gives input the shell's pump, window queries and fatal exit.
void BindInputToEngine();
// Gives sound the shell's pump, main window and fatal exit.
void BindSoundToEngine();
[[noreturn]] void ExitWithFatalError(const char* message);
[[noreturn]] void ExitWithFatalErrorFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
