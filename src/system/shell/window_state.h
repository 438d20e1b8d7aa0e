// The engine's window and life-cycle state: one block of globals that the
// start-up, window, pump and query code of the shell share. Nothing below the
// shell reads it: what the lower layers need (whether the engine runs, the
// log's directory, the counter choice, the screen size for the perspective
// helper) the shell hands to them through their own setters.
//
// Window creation clears the window part of this block; everything that must
// survive a new window (settings made before start-up, what start-up found
// before the window existed) lives in `EngineLifeState`, which is never
// cleared by window creation.
#pragma once

#include "platform/win32.h"

// Values set before the window exists and kept across window creation.
struct EngineLifeState {
    int ending = 0;      // 1 from shutdown until the next window creation
    int comStarted = 0;  // 1 while the engine holds a COM start-up
    int windowMode = 0;  // 1 window mode, 0 full screen
    char windowTitle[256] = {};
    char windowClassName[256] = {};
    char startupDirectory[260] = {};  // current at start-up; restored at shutdown
    double windowScale = 0.0;         // 0 or less reads as 1
};

// The window part, set to zero by window creation.
struct WindowSystemState {
    HWND mainWindow = nullptr;
    HINSTANCE moduleInstance = nullptr;
    DWORD mainThreadId = 0;
    int active = 0;
    int closePosted = 0;
    int quit = 0;
    int creating = 0;
    int modeChanging = 0;
    int displayChanged = 0;
    int visibleStyle = 0;
    int cursorRequest = 0;
    int cursorShown = 0;  // 1 when the engine made the system cursor visible
    int painting = 0;
    int pumpGuard = 0;     // 1 while the pump services text input
    RECT clientRect = {};  // client area in screen co-ordinates
    int desktopWidth = 0;
    int desktopHeight = 0;
    int desktopColorBits = 0;
    int charCodeMode = 0;  // 2 for the Korean code page, else 1
    UINT timerPeriod = 0;  // the multimedia-timer period begun at creation
    int droppedFileCount = 0;
    char* droppedFiles[1000] = {};
};

extern EngineLifeState g_EngineLife;
extern WindowSystemState g_WindowSystem;
