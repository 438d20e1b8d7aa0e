// Hands the input subsystem, which lies below the shell, the shell's pump,
// window queries and fatal exit.
#include "input/input.h"
#include "system/shell/engine_lifecycle.h"
#include "system/shell/main_window.h"
#include "system/shell/message_pump.h"
#include "system/shell/window_state.h"

namespace {

DWORD MainThreadId() { return WindowSystem.MainThreadId; }
void FatalError(const char* text) { ExitWithFatalError(text); }

constexpr InputHost kEngineInputHost = {
    ProcessEngineMessagesNoLock,
    WaitWhileWindowInactive,
    GetEngineWindowHandle,
    IsWindowActive,
    GetClosePostedFlag,
    MainThreadId,
    FatalError,
};

}  // namespace

void BindInputToEngine() { SetInputHost(&kEngineInputHost); }
