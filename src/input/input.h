// The input subsystem as engine start-up, shutdown, the window procedure and
// the message pump call it. The pad operations a program calls are in
// morvel.h; the records and the device reads are in input/input_state.h.
#pragma once

#include "platform/kernel/win32.h"

// What input needs of the engine around it. The shell lies above input, so
// it hands these in (engine start-up binds them); tests bind their own.
struct InputHost {
    int (*ProcessMessages)();    // the pump's body; non-zero once quitting
    int (*WaitWhileInactive)();  // returns once the main window is active
    HWND (*MainWindow)();
    int (*IsWindowActive)();
    int (*CloseRequested)();  // 1 once the engine asked its window to close
    DWORD (*MainThreadId)();  // the thread that made the main window
    // The fatal exit: logs the text, ends the engine and the process. Input
    // returns -1 if it ever comes back.
    void (*FatalError)(const char* text);
};
// Copied; null restores the stand-alone host (no window, no pump, and a
// fatal error ends the process).
void SetInputHost(const InputHost* host);
const InputHost& GetInputHost();

// 0 when input runs (DirectInput or the system path, also when it already
// ran); 1 when the keyboard's data notification could not be set up (input
// then runs without the default key map); -1 after a fatal error.
int StartupInput();
int ShutdownInput();
// Activation changes: pads exclusive in the foreground, shared in the
// background; pads and keyboard acquired again.
int ReacquireInputDevices();
int ApplyJoypadVibration();
int TickPadVibrationTimers();
int SetInputNotifyFlagA();
int ClearInputNotifyFlagA();
int SetInputNotifyFlagB();
int ClearInputNotifyFlagB();
int GetInputNotifyFlags();  // bit 0 flag A, bit 1 flag B
