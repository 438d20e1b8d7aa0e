/*
 * Holds the one table of shell functions that lower layers call, starting from defaults that pump
 * nothing, log and exit, and have no window; SetEngineUpcalls replaces the whole table at once.
 */
#include "system/services/upcalls.h"

#include "system/services/log.h"

namespace {

int NoPump() { return 0; }

void LogAndExit(const char* text) {
    WriteLog(text);
    WriteLog("\n");
    ExitProcess(static_cast<UINT>(-1));
}

HWND NoWindow() { return nullptr; }

constexpr EngineUpcalls kDefaults = {NoPump, LogAndExit, NoWindow};
EngineUpcalls g_upcalls = kDefaults;

}  // namespace

// A copy is kept, so the caller's table need not outlive the call.
void SetEngineUpcalls(const EngineUpcalls* upcalls) { g_upcalls = upcalls ? *upcalls : kDefaults; }

int RunEngineMessagePump() { return g_upcalls.ProcessMessagesNoLock(); }

HWND GetEngineMainWindow() { return g_upcalls.MainWindow(); }

void RaiseFatalError(const char* text) {
    g_upcalls.FatalExit(text);
    // An installed function that returned anyway still ends the process.
    LogAndExit(text);
    ExitProcess(static_cast<UINT>(-1));
}
