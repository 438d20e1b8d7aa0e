// Services of the shell that lower layers need: running the message pump
// while they wait (a blocking sound play, say), the fatal exit, and the main
// window (where notifications go). The shell sits above every subsystem, so
// it installs its functions here when the engine starts. Until then the pump
// does nothing and answers 0, the fatal exit logs its text and ends the
// process with -1, and there is no main window.
#pragma once

#include "platform/win32.h"

struct EngineUpcalls {
    int (*ProcessMessagesNoLock)();       // 0 to go on, -1 once quitting
    void (*FatalExit)(const char* text);  // must not return
    HWND (*MainWindow)();
};

// Installs the shell's functions (copied); null restores the defaults.
void SetEngineUpcalls(const EngineUpcalls* upcalls);
int RunEngineMessagePump();
HWND GetEngineMainWindow();
[[noreturn]] void RaiseFatalError(const char* text);
