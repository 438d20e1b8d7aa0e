// The device-context calls the window side needs: screen and window DCs,
// painting, device capabilities and stock objects. The DIB transfers that
// draw through a DC are declared with the image calls (wingdi.h).
#pragma once

#include "platform/window/winuser.h"

constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int VREFRESH = 116;

constexpr int WHITE_BRUSH = 0;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;

// GetDC(nullptr) is the screen. A window DC stays valid until ReleaseDC.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
int GetDeviceCaps(HDC dc, int index);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
HGDIOBJ GetStockObject(int index);
// Clip-box results.
constexpr int ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
// What of a DC can be drawn, in its own co-ordinates. Windows here never
// cover one another: a shown window's whole client area is one rectangle, a
// hidden or minimized one has none.
int GetClipBox(HDC dc, RECT* box);
// Painting into a window is the presentation layer's job; the window side
// only checks its arguments.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// The window a DC was taken from (null for the screen or an unknown DC), for
// the calls that present pixels through a DC.
HWND PlatformWindowFromDC(HDC dc);
