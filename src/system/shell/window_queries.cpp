// Cursor visibility and position, window and desktop queries. No menu or
// toolbar is ever attached to the engine's window, so the operations that
// consult them answer as for a window without either.
#include "graphics/screen.h"
#include "platform/gdi_basic.h"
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

int SetMouseCursorVisible(int request) {
    WindowSystemState& ws = g_WindowSystem;
    ws.cursorRequest = request;
    int show = (request == 1 || IsMenuToBeShown() == 1) ? 1 : 0;
    if (show == ws.cursorShown) return 0;
    if (show) {
        while (ShowCursor(TRUE) < 0) {}
    } else {
        while (ShowCursor(FALSE) >= 0) {}
    }
    PostMessageA(ws.mainWindow, WM_SETCURSOR, reinterpret_cast<WPARAM>(ws.mainWindow), 0);
    ws.cursorShown = show;
    return 0;
}

int GetMouseCursorPosition(int* x, int* y) {
    POINT p{};
    GetCursorPos(&p);
    int cx = p.x, cy = p.y;
    if (g_EngineLife.windowMode) {
        double scale = g_EngineLife.windowScale;
        const RECT& client = g_WindowSystem.clientRect;
        cx = DoubleToInt((p.x - client.left) / scale);
        cy = DoubleToInt((p.y - (client.top + GetToolBarHeight())) / scale);
    }
    if (x) *x = cx;
    if (y) *y = cy;
    return 0;
}

int GetWindowClientScreenRect(RECT* rect) {
    if (!rect) return 0;
    *rect = g_WindowSystem.clientRect;
    rect->top += GetToolBarHeight();
    rect->bottom += GetToolBarHeight();
    return 0;
}

int GetDesktopScreenInfo(int* width, int* height, int* colorBits) {
    if (IsEngineInitialised()) {
        if (width) *width = g_WindowSystem.desktopWidth;
        if (height) *height = g_WindowSystem.desktopHeight;
        if (colorBits) *colorBits = g_WindowSystem.desktopColorBits;
        return 0;
    }
    if (width) *width = GetSystemMetrics(SM_CXSCREEN);
    if (height) *height = GetSystemMetrics(SM_CYSCREEN);
    if (colorBits) *colorBits = GetDesktopColorBits();
    return 0;
}

int GetDesktopColorBits() {
    HDC screen = GetDC(nullptr);
    int bits = GetDeviceCaps(screen, PLANES) * GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(nullptr, screen);
    return bits;
}

double GetWindowScale() {
    if (g_EngineLife.windowScale <= 0.0) g_EngineLife.windowScale = 1.0;
    return g_EngineLife.windowMode ? g_EngineLife.windowScale : 1.0;
}

int GetQuitRequestFlag() { return g_WindowSystem.quit; }
HWND GetEngineWindowHandle() { return g_WindowSystem.mainWindow; }
int IsWindowMode() { return g_EngineLife.windowMode; }
int IsWindowActive() { return g_WindowSystem.active; }
int GetClosePostedFlag() { return g_WindowSystem.closePosted; }

int UpdateMenuAutoDisplay() {
    if (g_EngineLife.windowMode) return 0;
    int x = 0, y = 0;
    GetMouseCursorPosition(&x, &y);
    SetGdiPresentMode(IsGdiPresentMode());
    SetMouseCursorVisible(g_WindowSystem.cursorRequest);
    SetMenuVisible(1);
    return 0;
}

int RedrawWindowFromSavedScreen(HDC) { return g_EngineLife.ending ? 0 : -1; }
