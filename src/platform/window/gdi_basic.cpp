// Device contexts as the window side hands them out: the screen, or a view of
// one window's client area. They carry no drawing state of their own.
#include "platform/window/gdi_basic.h"
#include "platform/window/window_internal.h"

using namespace platform_window;

namespace {

// The screen DC's low nibble is 2, while window DCs carry 1, so IsWindowDc tells them apart.
constexpr std::uintptr_t kScreenDc = 0x2;

// The window id is shifted left four bits above tag 1; for example, id 5 gives 0x51.
// PlatformWindowFromDC shifts it back.
HDC WindowDc(std::uintptr_t id) { return reinterpret_cast<HDC>((id << 4) | 0x1); }
bool IsWindowDc(HDC dc) { return (reinterpret_cast<std::uintptr_t>(dc) & 0xF) == 0x1; }

}  // namespace

HWND PlatformWindowFromDC(HDC dc) {
    if (!dc || !IsWindowDc(dc)) return nullptr;
    HWND window = ToHandle(reinterpret_cast<std::uintptr_t>(dc) >> 4);
    // A DC whose window no longer exists gives null.
    return IsWindow(window) ? window : nullptr;
}

HDC GetDC(HWND window) {
    // A null window gets the screen DC without taking the lock.
    if (!window) return reinterpret_cast<HDC>(kScreenDc);
    std::lock_guard lock(World().mutex);
    WindowRecord* record = FindRecord(window);
    return record ? WindowDc(record->id) : nullptr;
}

// DCs hold no resources, so release only reports whether the handle was non-null.
int ReleaseDC(HWND, HDC dc) { return dc ? 1 : 0; }

int GetClipBox(HDC dc, RECT* box) {
    if (!dc || !box) return ERROR;
    // Any DC that is not a window DC, such as the screen, clips to the whole desktop.
    if (!IsWindowDc(dc)) {
        int width = 0, height = 0, bits = 0;
        PlatformDesktop(&width, &height, &bits);
        *box = RECT{0, 0, width, height};
        return SIMPLEREGION;
    }
    HWND window = PlatformWindowFromDC(dc);
    if (!window) return ERROR;
    {
        std::lock_guard lock(World().mutex);
        const WindowRecord* record = FindRecord(window);
        if (!record) return ERROR;
        // A hidden or minimised window has an empty clip box and NULLREGION.
        if (!record->visible || record->minimized) {
            *box = RECT{};
            return NULLREGION;
        }
    }
    if (!GetClientRect(window, box)) return ERROR;
    return box->right > box->left && box->bottom > box->top ? SIMPLEREGION : NULLREGION;
}

int GetDeviceCaps(HDC dc, int index) {
    if (!dc) return 0;
    int width = 0, height = 0, bits = 0;
    PlatformDesktop(&width, &height, &bits);
    switch (index) {
    case BITSPIXEL: return bits;
    case PLANES: return 1;
    case HORZRES: return width;
    case VERTRES: return height;
    // A fixed rate, whatever the desktop reports.
    case VREFRESH: return 60;  // the simulated raster
    default: return 0;
    }
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    if (!paint) return nullptr;
    std::lock_guard lock(World().mutex);
    WindowRecord* record = FindRecord(window);
    if (!record) return nullptr;
    *paint = PAINTSTRUCT{};
    paint->hdc = WindowDc(record->id);
    paint->fErase = FALSE;
    // With no paint pending, rcPaint stays empty; the pending flag is cleared either way.
    if (record->needsPaint) {
        paint->rcPaint = record->updateRect;
    }
    record->needsPaint = false;
    return paint->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }

HGDIOBJ GetStockObject(int index) {
    // Indices 0 to 19 map to 0x5700 + index*16 + 0xB, so index 4 gives 0x574B.
    if (index < 0 || index > 19) return nullptr;
    return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(0x5700 + index * 16 + 0xB));
}

// Nothing is drawn; the call returns 1 only when the DC, rectangle and brush are all non-null.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) { return dc && rect && brush ? 1 : 0; }
