// The per-frame message pump and the wait while the window is inactive.
#pragma once

#include "platform/window/winuser.h"

// Where the pump takes messages and how it sleeps. Tests install their own
// queue and clock; null restores the system's.
struct MessageSource {
    BOOL (*Peek)(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
    BOOL (*Translate)(const MSG* message);
    LRESULT (*Dispatch)(const MSG* message);
    void (*Sleep)(DWORD milliseconds);
    DWORD (*CurrentThreadId)();
};
void SetMessageSource(const MessageSource* source);
const MessageSource& GetMessageSource();

// 0 to go on, -1 once the quit flag is set.
int ProcessEngineMessagesNoLock();
int WaitWhileWindowInactive();
