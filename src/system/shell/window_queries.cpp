// Cursor visibility and position, window and desktop queries. No menu or
// toolbar is ever attached to the engine's window, so the operations that
// consult them answer as for a window without either.
#include "graphics/screen/screen.h"
#include "platform/window/gdi_basic.h"
#include "system/services/math.h"
#include "system/services/run_state.h"
#include "system/shell/main_window.h"
#include "system/shell/window_state.h"

int IsMenuToBeShown() { return 0; }
int GetMenuValidFlag() { return 0; }
int SetMenuVisible(int) { return 0; }
int GetMenuItemTextById(int, char*) { return -1; }
int GetToolBarHeight() { return 0; }
int FindToolBarButtonIndex(int) { return -1; }
int DeleteAllToolBarButtons() { return -1; }
int IsWindowRegionSet() { return 0; }

// The request is stored even when the visible state does not change, so UpdateMenuAutoDisplay can
// apply it again later. The function returns 0 in every case.
int SetMouseCursorVisible(int request) {
    WindowSystemState& ws = WindowSystem;
    ws.CursorRequest = request;
    // IsMenuToBeShown always returns 0, so only a request of exactly 1 shows the cursor. Every
    // other value hides it.
    int show = (request == 1 || IsMenuToBeShown() == 1) ? 1 : 0;
    // CursorShown holds what the engine last set, so a repeated request skips both the ShowCursor
    // loop and the WM_SETCURSOR post.
    if (show == ws.CursorShown) return 0;
    if (show) {
        // ShowCursor changes a display counter and returns the new value, and the cursor is
        // visible while that value is 0 or more. The loop raises the counter until it reaches 0,
        // however far below 0 it started.
        while (ShowCursor(TRUE) < 0) {}
    } else {
        // The counter is lowered until it reaches -1, whatever other code had raised it to.
        while (ShowCursor(FALSE) >= 0) {}
    }
    // Sending WM_SETCURSOR to the main window, with that window as wParam, asks it to set its
    // cursor again without waiting for the mouse to move.
    PostMessageA(ws.MainWindow, WM_SETCURSOR, reinterpret_cast<WPARAM>(ws.MainWindow), 0);
    ws.CursorShown = show;
    return 0;
}

int GetMouseCursorPosition(int* x, int* y) {
    POINT p{};
    GetCursorPos(&p);
    int cx = p.x, cy = p.y;
    // In window mode the screen position becomes an engine co-ordinate: it is measured from the
    // client area's top-left, below the toolbar, and divided by the scale. For example, a cursor
    // at (500, 300), a client area at (100, 50) and a scale of 2 give (200, 125). In full screen
    // the screen position is returned unchanged.
    if (EngineLife.WindowMode) {
        double scale = EngineLife.WindowScale;
        const RECT& client = WindowSystem.ClientRect;
        cx = DoubleToInt((p.x - client.left) / scale);
        cy = DoubleToInt((p.y - (client.top + GetToolBarHeight())) / scale);
    }
    // Either pointer may be null to skip that axis.
    if (x) *x = cx;
    if (y) *y = cy;
    return 0;
}

int GetWindowClientScreenRect(RECT* rect) {
    // A null rectangle also returns 0, the same value as success.
    if (!rect) return 0;
    *rect = WindowSystem.ClientRect;
    // Both edges move down by the toolbar height, so the rectangle's height stays the same.
    rect->top += GetToolBarHeight();
    rect->bottom += GetToolBarHeight();
    return 0;
}

int GetDesktopScreenInfo(int* width, int* height, int* colorBits) {
    // After initialisation the desktop values cached in WindowSystem are reported. Before it, the
    // system is asked directly. Any of the three output pointers may be null.
    if (IsEngineInitialised()) {
        if (width) *width = WindowSystem.DesktopWidth;
        if (height) *height = WindowSystem.DesktopHeight;
        if (colorBits) *colorBits = WindowSystem.DesktopColorBits;
        return 0;
    }
    if (width) *width = GetSystemMetrics(SM_CXSCREEN);
    if (height) *height = GetSystemMetrics(SM_CYSCREEN);
    if (colorBits) *colorBits = GetDesktopColorBits();
    return 0;
}

int GetDesktopColorBits() {
    HDC screen = GetDC(nullptr);
    // Planes times bits per pixel; for example, one plane of 32 bits gives 32.
    int bits = GetDeviceCaps(screen, PLANES) * GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(nullptr, screen);
    return bits;
}

double GetWindowScale() {
    // A stored scale of 0 or less is set to 1 in place, so code that later reads
    // EngineLife.WindowScale directly, such as GetMouseCursorPosition, also sees 1. Full screen
    // reports 1 whatever is stored.
    if (EngineLife.WindowScale <= 0.0) EngineLife.WindowScale = 1.0;
    return EngineLife.WindowMode ? EngineLife.WindowScale : 1.0;
}

int GetQuitRequestFlag() { return WindowSystem.Quit; }
HWND GetEngineWindowHandle() { return WindowSystem.MainWindow; }
int IsWindowMode() { return EngineLife.WindowMode; }
int IsWindowActive() { return WindowSystem.Active; }
int GetClosePostedFlag() { return WindowSystem.ClosePosted; }

int UpdateMenuAutoDisplay() {
    // Window mode does nothing here. Full screen applies the current GDI present mode and the
    // recorded cursor request again.
    if (EngineLife.WindowMode) return 0;
    int x = 0, y = 0;
    GetMouseCursorPosition(&x, &y);
    SetGdiPresentMode(IsGdiPresentMode());
    SetMouseCursorVisible(WindowSystem.CursorRequest);
    SetMenuVisible(1);
    return 0;
}

// Nothing is drawn with the given device context. The result is 0 while the engine is ending and
// -1 otherwise.
int RedrawWindowFromSavedScreen(HDC) { return EngineLife.Ending ? 0 : -1; }
