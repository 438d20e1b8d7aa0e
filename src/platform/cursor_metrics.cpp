// Cursor, system metrics and the system settings the engine changes (screen
// saver, foreground lock time-out), with hooks for tests.
#include <atomic>
#include <cstdio>

#include "platform/ddraw_internal.h"
#include "platform/window_internal.h"

namespace platform_window {

namespace {

// Guards every piece of state below; SetCursor and ShowCursor also hold it while applying the
// cursor's visibility.
std::mutex g_mutex;
POINT g_cursor = {0, 0};
// Shown while the count is zero or above and a cursor is set; each ShowCursor(FALSE) needs a
// matching ShowCursor(TRUE) to undo it.
int g_showCount = 0;
HCURSOR g_currentCursor = nullptr;
// A positive override width replaces the desktop's size; positive override bits replace its depth
// even when the size comes from the real desktop.
int g_overrideWidth = 0, g_overrideHeight = 0, g_overrideBits = 0;
bool g_saverSuppressed = false;
// What SPI_GETFOREGROUNDLOCKTIMEOUT reports until SPI_SETFOREGROUNDLOCKTIMEOUT changes it.
UINT g_foregroundLockTimeout = 200000;

// A fixed non-null handle stands for the arrow; nothing here reads through it.
HCURSOR ArrowCursor() { return reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(0x7F00)); }

void ApplyCursor() { ApplyCursorVisibility(g_showCount >= 0 && g_currentCursor != nullptr); }

}  // namespace

void SetCursorFromEvent(int x, int y) {
    std::lock_guard lock(g_mutex);
    g_cursor = POINT{x, y};
}

// The screen is chosen in order: a full-screen mode in force, then a desktop override with a
// positive width, then the desktop's own mode, then 1024 x 768 x 32. An override of (0, 0, 16) on
// a 1920 x 1080 x 32 desktop gives 1920 x 1080 x 16.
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
        std::lock_guard lock(g_mutex);
        if (g_overrideWidth > 0) {
            *width = g_overrideWidth;
            *height = g_overrideHeight;
            *bits = g_overrideBits;
            return;
        }
    }
    // The lock is not held while the desktop mode is asked for; it is taken again only to apply
    // the override bits.
    if (!DesktopMode(width, height, bits)) {
        *width = 1024;
        *height = 768;
        *bits = 32;
    }
    std::lock_guard lock(g_mutex);
    if (g_overrideBits > 0) *bits = g_overrideBits;
}

}  // namespace platform_window

using namespace platform_window;

void PlatformSetDesktopOverride(int width, int height, int colorBits) {
    std::lock_guard lock(g_mutex);
    g_overrideWidth = width;
    g_overrideHeight = height;
    g_overrideBits = colorBits;
}

bool PlatformIsScreenSaverSuppressed() {
    std::lock_guard lock(g_mutex);
    return g_saverSuppressed;
}

// Whatever cursor is named, the arrow is returned.
HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return ArrowCursor(); }
HICON LoadIconA(HINSTANCE, LPCSTR) { return reinterpret_cast<HICON>(static_cast<std::uintptr_t>(0x7F10)); }

HCURSOR SetCursor(HCURSOR cursor) {
    std::lock_guard lock(g_mutex);
    HCURSOR previous = g_currentCursor;
    g_currentCursor = cursor;
    ApplyCursor();
    return previous;
}

int ShowCursor(BOOL show) {
    std::lock_guard lock(g_mutex);
    // The count is not bounded, so hiding twice leaves it at -2.
    g_showCount += show ? 1 : -1;
    // Showing with no cursor set puts the arrow in place, so a single ShowCursor(TRUE) makes a
    // cursor appear.
    if (show && !g_currentCursor) g_currentCursor = ArrowCursor();
    ApplyCursor();
    return g_showCount;
}

BOOL GetCursorPos(POINT* point) {
    if (!point) return FALSE;
    std::lock_guard lock(g_mutex);
    *point = g_cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    std::lock_guard lock(g_mutex);
    g_cursor = POINT{x, y};
    return TRUE;
}

int GetSystemMetrics(int index) {
    int width = 0, height = 0, bits = 0;
    switch (index) {
    case SM_CXSCREEN: PlatformDesktop(&width, &height, &bits); return width;
    case SM_CYSCREEN: PlatformDesktop(&width, &height, &bits); return height;
    // The caption's height is the caption frame's top inset less its side frame: with a top inset
    // of 30 and a side of 8 that is 22.
    case SM_CYCAPTION: return FrameInsets(WS_CAPTION, 0).top - FrameInsets(WS_CAPTION, 0).left;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME: return FrameInsets(WS_CAPTION, 0).left;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    // Metrics not handled here read as 0.
    default: return 0;
    }
}

BOOL SystemParametersInfoA(UINT action, UINT uiParam, LPVOID pvParam, UINT) {
    switch (action) {
    case SPI_GETSCREENSAVEACTIVE: {
        std::lock_guard lock(g_mutex);
        // Reported as active unless this program has switched it off.
        if (pvParam) *static_cast<BOOL*>(pvParam) = g_saverSuppressed ? FALSE : TRUE;
        return TRUE;
    }
    case SPI_SETSCREENSAVEACTIVE: {
        // Switching it off suppresses the screen saver for this program only;
        // switching it on gives the user's own setting back.
        bool suppress = uiParam == FALSE;
        {
            std::lock_guard lock(g_mutex);
            // A repeated request returns at once, so ApplyScreenSaver runs only when the setting
            // changes.
            if (g_saverSuppressed == suppress) return TRUE;
            g_saverSuppressed = suppress;
        }
        // Applied after the lock is released.
        ApplyScreenSaver(suppress);
        return TRUE;
    }
    case SPI_GETFOREGROUNDLOCKTIMEOUT: {
        std::lock_guard lock(g_mutex);
        if (pvParam) *static_cast<UINT*>(pvParam) = g_foregroundLockTimeout;
        return TRUE;
    }
    case SPI_SETFOREGROUNDLOCKTIMEOUT: {
        std::lock_guard lock(g_mutex);
        // The new time-out is carried in the pointer's value itself, not in memory it points to.
        g_foregroundLockTimeout = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(pvParam));
        return TRUE;
    }
    default: return FALSE;
    }
}

void PlatformReportError(LPCSTR text) {
    if (!text) return;
    // The text is taken as code page 932 and written to stderr as UTF-8, flushed so it appears at
    // once.
    std::string utf8 = Cp932ToUtf8(text);
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fflush(stderr);
}
