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

#include "platform/kernel/win32.h"

// Values set before the window exists and kept across window creation.
struct EngineLifeState {
    int Ending = 0;      // 1 from shutdown until the next window creation
    int ComStarted = 0;  // 1 while the engine holds a COM start-up
    int WindowMode = 0;  // 1 window mode, 0 full screen
    char WindowTitle[256] = {};
    char WindowClassName[256] = {};
    char StartupDirectory[FULL_PATH_MAX] = {};  // current at start-up; restored at shutdown
    double WindowScale = 0.0;                   // 0 or less reads as 1
};

// The window part, set to zero by window creation.
struct WindowSystemState {
    HWND MainWindow = nullptr;
    HINSTANCE ModuleInstance = nullptr;
    DWORD MainThreadId = 0;
    int Active = 0;
    int ClosePosted = 0;
    int Quit = 0;
    int Creating = 0;
    int ModeChanging = 0;
    int DisplayChanged = 0;
    int VisibleStyle = 0;
    int CursorRequest = 0;
    int CursorShown = 0;  // 1 when the engine made the system cursor visible
    int Painting = 0;
    int PumpGuard = 0;     // 1 while the pump services text input
    RECT ClientRect = {};  // client area in screen co-ordinates
    int DesktopWidth = 0;
    int DesktopHeight = 0;
    int DesktopColorBits = 0;
    int CharCodeMode = 0;  // 2 for the Korean code page, else 1
    UINT TimerPeriod = 0;  // the multimedia-timer period begun at creation
    int DroppedFileCount = 0;
    char* DroppedFiles[1000] = {};
};

extern EngineLifeState EngineLife;
extern WindowSystemState WindowSystem;
