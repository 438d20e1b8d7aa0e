// The engine's main window: creation, window mode, sizing, teardown, its
// window procedure and the queries the rest of the engine makes about it.
#pragma once

#include "morvel.h"  // ChangeWindowMode
#include "platform/window/winuser.h"

constexpr DWORD WINDOW_MODE_STYLE = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD WINDOW_MODE_EX_STYLE = WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE;
constexpr DWORD FULL_SCREEN_STYLE = WS_POPUP;
constexpr DWORD FULL_SCREEN_EX_STYLE = WS_EX_TOPMOST;

// The window's class when none is set: also the name a second instance looks
// for.
constexpr const char* DEFAULT_WINDOW_CLASS_NAME = "M572046V";
constexpr const char* DEFAULT_WINDOW_TITLE = "Morvel";

// Creation and mode.
// The class the main window gets: the one set, else the title set, else the
// default.
const char* ChooseWindowClassName();
int CreateMainWindow();
int SetWindowModeFlag(int flag);
int ApplyWindowStyle();
int FitWindowToScreen();
int CloseMainWindow();
// ChangeWindowMode waits for the display change at most this long (ms).
constexpr DWORD DISPLAY_CHANGE_WAIT_MS = 1000;

// The window procedure and its helpers.
LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int OnWindowClientMoved(LPARAM lParam);
void ForceForegroundWindow(HWND window, int topmost);
int FreeDroppedFileNames();
// The WM_SIZING rule: keeps the client area in the screen mode's proportions.
void KeepProportionalSize(WPARAM edge, RECT* proposed);

// Cursor and window queries.
int SetMouseCursorVisible(int request);
int GetMouseCursorPosition(int* x, int* y);
int GetWindowClientScreenRect(RECT* rect);
int GetDesktopScreenInfo(int* width, int* height, int* colorBits);
// Bits a pixel of the desktop occupies, asked of the system each time.
int GetDesktopColorBits();
double GetWindowScale();
int GetQuitRequestFlag();
HWND GetEngineWindowHandle();
int IsWindowMode();
int IsWindowActive();
int GetClosePostedFlag();
int IsWindowRegionSet();
int UpdateMenuAutoDisplay();
int RedrawWindowFromSavedScreen(HDC dc);
int IsMenuToBeShown();
int GetMenuValidFlag();
int SetMenuVisible(int flag);
int GetMenuItemTextById(int id, char* text);
int GetToolBarHeight();
int FindToolBarButtonIndex(int commandId);
int DeleteAllToolBarButtons();
