// Cursor, system metrics and the system settings the engine changes (screen
// saver, foreground lock time-out), with hooks for tests.
#include <atomic>
#include <cstdio>

#include "platform/ddraw/ddraw_internal.h"
#include "platform/window/window_internal.h"

namespace platform_window {

namespace {

// One mutex guards every global in this file: cursor, show count, current cursor, overrides,
// screen saver state and time-out.
std::mutex g_CursorMutex;
POINT g_Cursor = {0, 0};
// The ShowCursor counter starts at 0. The cursor is visible while the count is at least 0 and a
// cursor is set; for example, two hides and one show leave -1, which is hidden.
int g_ShowCount = 0;
HCURSOR g_CurrentCursor = nullptr;
// A positive override width replaces the whole desktop mode. A positive override depth on its own
// replaces only the depth.
int g_OverrideWidth = 0, g_OverrideHeight = 0, g_OverrideBits = 0;
bool g_SaverSuppressed = false;
UINT g_ForegroundLockTimeout = 200000;

HCURSOR ArrowCursor() { return reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(0x7F00)); }

// Callers already hold g_CursorMutex.
void ApplyCursor() { ApplyCursorVisibility(g_ShowCount >= 0 && g_CurrentCursor != nullptr); }

}  // namespace

void SetCursorFromEvent(int x, int y) {
    std::lock_guard lock(g_CursorMutex);
    g_Cursor = POINT{x, y};
}

// Precedence: a full-screen display mode in force, then the size override, then the real desktop
// mode or 1024 x 768 x 32 when that is unavailable. The depth override is applied last; for
// example, (0,0,16) over a 1920 x 1080 x 32 desktop gives 1920 x 1080 x 16.
void PlatformDesktop(int* width, int* height, int* bits) {
    // A full-screen display mode is the screen while it is in force.
    platform_ddraw::DisplayMode mode;
    if (platform_ddraw::DisplayModeInForce(&mode)) {
        *width = mode.width;
        *height = mode.height;
        *bits = mode.bits;
        return;
    }
    {
        std::lock_guard lock(g_CursorMutex);
        if (g_OverrideWidth > 0) {
            *width = g_OverrideWidth;
            *height = g_OverrideHeight;
            *bits = g_OverrideBits;
            return;
        }
    }
    // The mutex is not held across DesktopMode and is taken again afterwards.
    if (!DesktopMode(width, height, bits)) {
        *width = 1024;
        *height = 768;
        *bits = 32;
    }
    std::lock_guard lock(g_CursorMutex);
    if (g_OverrideBits > 0) *bits = g_OverrideBits;
}

}  // namespace platform_window

using namespace platform_window;

void PlatformSetDesktopOverride(int width, int height, int colorBits) {
    std::lock_guard lock(g_CursorMutex);
    g_OverrideWidth = width;
    g_OverrideHeight = height;
    g_OverrideBits = colorBits;
}

bool PlatformIsScreenSaverSuppressed() {
    std::lock_guard lock(g_CursorMutex);
    return g_SaverSuppressed;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return ArrowCursor(); }
HICON LoadIconA(HINSTANCE, LPCSTR) { return reinterpret_cast<HICON>(static_cast<std::uintptr_t>(0x7F10)); }

HCURSOR SetCursor(HCURSOR cursor) {
    std::lock_guard lock(g_CursorMutex);
    HCURSOR previous = g_CurrentCursor;
    g_CurrentCursor = cursor;
    ApplyCursor();
    return previous;
}

int ShowCursor(BOOL show) {
    std::lock_guard lock(g_CursorMutex);
    g_ShowCount += show ? 1 : -1;
    // Showing with no cursor chosen picks the arrow, so a count that reaches 0 really shows
    // something.
    if (show && !g_CurrentCursor) g_CurrentCursor = ArrowCursor();
    ApplyCursor();
    return g_ShowCount;
}

BOOL GetCursorPos(POINT* point) {
    if (!point) return FALSE;
    std::lock_guard lock(g_CursorMutex);
    *point = g_Cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    std::lock_guard lock(g_CursorMutex);
    // Only the stored position changes; the next SetCursorFromEvent replaces it.
    g_Cursor = POINT{x, y};
    return TRUE;
}

int GetSystemMetrics(int index) {
    int width = 0, height = 0, bits = 0;
    switch (index) {
    case SM_CXSCREEN: PlatformDesktop(&width, &height, &bits); return width;
    case SM_CYSCREEN: PlatformDesktop(&width, &height, &bits); return height;
    // The caption height is the top inset minus the side border. For example, a top inset of 31
    // and a side inset of 8 give 23.
    case SM_CYCAPTION: return FrameInsets(WS_CAPTION, 0).top - FrameInsets(WS_CAPTION, 0).left;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME: return FrameInsets(WS_CAPTION, 0).left;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    default: return 0;
    }
}

BOOL SystemParametersInfoA(UINT action, UINT uiParam, LPVOID pvParam, UINT) {
    switch (action) {
    case SPI_GETSCREENSAVEACTIVE: {
        std::lock_guard lock(g_CursorMutex);
        if (pvParam) *static_cast<BOOL*>(pvParam) = g_SaverSuppressed ? FALSE : TRUE;
        return TRUE;
    }
    case SPI_SETSCREENSAVEACTIVE: {
        // Switching it off suppresses the screen saver for this program only;
        // switching it on gives the user's own setting back.
        bool suppress = uiParam == FALSE;
        {
            std::lock_guard lock(g_CursorMutex);
            // A repeated setting returns early, so ApplyScreenSaver runs only on a real change,
            // and it runs outside the mutex.
            if (g_SaverSuppressed == suppress) return TRUE;
            g_SaverSuppressed = suppress;
        }
        ApplyScreenSaver(suppress);
        return TRUE;
    }
    case SPI_GETFOREGROUNDLOCKTIMEOUT: {
        std::lock_guard lock(g_CursorMutex);
        if (pvParam) *static_cast<UINT*>(pvParam) = g_ForegroundLockTimeout;
        return TRUE;
    }
    case SPI_SETFOREGROUNDLOCKTIMEOUT: {
        std::lock_guard lock(g_CursorMutex);
        // The time-out travels in the pointer argument itself, not in memory it points to.
        g_ForegroundLockTimeout = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(pvParam));
        return TRUE;
    }
    // Actions not handled here fail.
    default: return FALSE;
    }
}

void PlatformReportError(LPCSTR text) {
    if (!text) return;
    std::string utf8 = Cp932ToUtf8(text);
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    // Flushed at once so the text appears even if the process ends straight after.
    std::fflush(stderr);
}
