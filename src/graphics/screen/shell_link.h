// What the graphics core needs of the engine's shell, which sits above it in
// the layers: the main window and its placement, the message pump, the wait
// while the window is inactive, the start-up state and the fatal exit. The
// shell installs its functions at start-up; until then (and in tests that do
// not install their own) neutral answers stand in: no window, window mode,
// scale 1, nothing to wait for.
#pragma once

#include "platform/kernel/win32.h"

struct GraphicsShellLink {
    HWND (*WindowHandle)();
    int (*IsWindowMode)();
    double (*WindowScale)();
    // The client area on the desktop, below the toolbar.
    int (*ClientRectOnDesktop)(RECT* rect);
    int (*DesktopInfo)(int* width, int* height, int* colorBits);
    int (*IsMenuAttached)();
    int (*IsWindowRegionSet)();
    // 1 while engine start-up runs or once it has finished.
    int (*IsStartupBegunOrDone)();
    // Restyles the window for the current window or full-screen mode.
    int (*ApplyWindowStyle)();
    // Processes pending window messages once without the ApiLock; -1 once
    // the engine is quitting.
    int (*ProcessMessages)();
    int (*WaitWhileInactive)();
    // Logs the text, ends the engine and the process; never returns.
    void (*FatalExit)(const char* text);
    // Draws the on-screen log onto the current target; null while there is
    // no drawer.
    void (*DrawScreenLog)();
    // 1 once the engine has been asked to quit.
    int (*IsQuitRequested)();
};

// Copies the link; null restores the neutral answers.
void SetGraphicsShellLink(const GraphicsShellLink* link);
// The installed link; inline, as every draw asks it to wait while inactive.
extern GraphicsShellLink InstalledShellLink;
inline const GraphicsShellLink& ShellLink() { return InstalledShellLink; }
[[noreturn]] void GraphicsFatalExit(const char* text);

// How the graphics core sleeps (mode-change pacing, vertical-blank pacing);
// null restores Sleep. Tests advance their clocks instead.
void SetGraphicsSleep(void (*sleep)(DWORD milliseconds));
void GraphicsSleep(DWORD milliseconds);
