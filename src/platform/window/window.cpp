// Window classes, windows and their geometry. A window is a record in the
// layer's table with a virtual frame around its client area; the SDL window
// shows the client area (see sdl_events.cpp).
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>

#include "platform/window/presenter.h"
#include "platform/window/window_internal.h"

namespace platform_window {

// Every function in this file locks World().mutex before reading or changing the tables. The world
// is built on the first call and never deleted.
WindowWorld& World() {
    static WindowWorld* world = new WindowWorld;  // outlives static destructors
    return *world;
}

// Class names are compared through this key, so "MyClass" and "MYCLASS" name one class. A null
// name gives an empty key. Each byte goes through unsigned char so that bytes of 0x80 and above
// never reach toupper as negative values.
std::string UpperName(const char* name) {
    std::string upper = name ? name : "";
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// The handle is turned back into a table id by ToId. The pointer belongs to the unique_ptr in the
// windows map, and DestroyWindow erases that entry, so the pointer must not be kept after the
// mutex is released.
WindowRecord* FindRecord(HWND window) {
    if (!window) return nullptr;
    auto& windows = World().windows;
    auto found = windows.find(ToId(window));
    return found == windows.end() ? nullptr : found->second.get();
}

// When set, NowMs answers this function's value instead of the steady clock. It is atomic so a
// test can install it while other threads read the time.
std::atomic<unsigned long long (*)()> g_TestClock{nullptr};

// Milliseconds from a monotonic clock. Its epoch is unspecified, so only differences between two
// readings mean anything.
std::uint64_t NowMs() {
    if (auto clock = g_TestClock.load()) return clock();
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Frame metrics of the layer: a fixed dialog frame of 3 pixels, a caption of
// 19, a resizable frame of 4, a thin border of 1 and a client edge of 2.
constexpr int kFixedFrame = 3;
constexpr int kCaption = 19;
constexpr int kSizingFrame = 4;
constexpr int kClientEdge = 2;

// A resizable frame takes precedence over a fixed one. A client edge adds to whichever side width
// was chosen. The caption adds to the top only. Example: WS_THICKFRAME with a full WS_CAPTION and
// WS_EX_CLIENTEDGE gives side 4 + 2 = 6 and top 6 + 19 = 25, so the insets are {6, 25, 6, 6}.
RECT FrameInsets(DWORD style, DWORD exStyle) {
    int side = 0;
    int top = 0;
    if (style & WS_THICKFRAME) {
        side = kSizingFrame;
    } else if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_DLGFRAME)) {
        side = kFixedFrame;
    } else if (style & WS_BORDER) {
        side = 1;
    }
    if ((style & WS_CAPTION) == WS_CAPTION) top = kCaption;
    if (exStyle & WS_EX_CLIENTEDGE) side += kClientEdge;
    return RECT{side, side + top, side, side};
}

// Shrinks the outer rectangle by the insets. Example: a window rect of {0, 0, 100, 50} with insets
// {4, 23, 4, 4} gives a client rect of {4, 23, 96, 46}.
RECT ClientScreenRect(const WindowRecord& record) {
    RECT insets = FrameInsets(record.style, record.exStyle);
    RECT client = {record.windowRect.left + insets.left, record.windowRect.top + insets.top,
                   record.windowRect.right - insets.right, record.windowRect.bottom - insets.bottom};
    // A window narrower or shorter than its frame gets an empty client area rather than a negative
    // width or height. For example, left 4 and right 2 become 4 and 4.
    if (client.right < client.left) client.right = client.left;
    if (client.bottom < client.top) client.bottom = client.top;
    return client;
}

namespace {

// Moves or sizes a window and tells its procedure what changed, as the system
// does after a position change: WM_MOVE with the client origin and WM_SIZE
// with the client size, each only when that value changed.
void PlaceWindow(HWND window, const RECT& newRect) {
    // The old and new client rectangles and the procedure are captured under the lock. The
    // messages go out only after the lock is released.
    WNDPROC procedure = nullptr;
    RECT oldClient{}, newClient{};
    {
        std::lock_guard lock(World().mutex);
        WindowRecord* record = FindRecord(window);
        if (!record) return;
        oldClient = ClientScreenRect(*record);
        record->windowRect = newRect;
        newClient = ClientScreenRect(*record);
        procedure = record->procedure;
        // The SDL window is updated while the record is still locked, so it matches the new
        // rectangle before any message is sent.
        SyncSdlWindow(*record);
    }
    if (!procedure) return;
    int oldW = oldClient.right - oldClient.left, oldH = oldClient.bottom - oldClient.top;
    int newW = newClient.right - newClient.left, newH = newClient.bottom - newClient.top;
    if (oldClient.left != newClient.left || oldClient.top != newClient.top)
        procedure(window, WM_MOVE, 0, MAKELPARAM(newClient.left, newClient.top));
    if (oldW != newW || oldH != newH) {
        // InvalidateRect locks the mutex itself, so this call must stay outside the locked block
        // above. The resized client area is marked for a full repaint before WM_SIZE arrives.
        InvalidateRect(window, nullptr, TRUE);
        procedure(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(newW, newH));
    }
}

}  // namespace
}  // namespace platform_window

using namespace platform_window;

// The class name and the window procedure are required, and the name must not be empty. A second
// registration of a name differing only in case fails with 1410.
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc ||
        windowClass->lpszClassName[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard lock(World().mutex);
    std::string key = UpperName(windowClass->lpszClassName);
    if (World().classes.count(key)) {
        SetLastError(1410);  // the class already exists
        return 0;
    }
    ClassRecord record;
    record.info = *windowClass;
    record.name = windowClass->lpszClassName;
    record.info.lpszClassName = nullptr;  // the caller's text need not outlive the call
    // The menu name pointer is dropped as well and is not kept anywhere.
    record.info.lpszMenuName = nullptr;
    World().classes.emplace(key, record);
    // The atom comes from the class count. For example, the first class registered answers 0xC000
    // + 1 = 0xC001.
    return static_cast<ATOM>(0xC000 + (World().classes.size() & 0x3FFF));
}

// Refuses while any window of the class exists, message-only windows included. An unknown class
// also answers FALSE.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    std::lock_guard lock(World().mutex);
    std::string key = UpperName(className);
    for (auto& [id, record] : World().windows)
        if (UpperName(record->className.c_str()) == key) return FALSE;  // still in use
    return World().classes.erase(key) ? TRUE : FALSE;
}

// The record is built and put in the table under the lock. WM_CREATE and the first ShowWindow
// follow after the lock is released.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU, HINSTANCE, LPVOID) {
    HWND handle = nullptr;
    const bool messageOnly = parent == HWND_MESSAGE;
    {
        std::lock_guard lock(World().mutex);
        auto found = World().classes.find(UpperName(className));
        if (found == World().classes.end()) {
            SetLastError(1407);  // no such class
            return nullptr;
        }
        // Message-only windows need no SDL video, so they can be created before video starts.
        if (!messageOnly && !EnsureVideo()) return nullptr;
        auto record = std::make_unique<WindowRecord>();
        // Ids count up from 1 and are not reused by this file. The handle is the id shifted left
        // by 4, so id 3 becomes handle 0x30.
        record->id = World().nextId++;
        record->className = found->second.name;
        record->procedure = found->second.info.lpfnWndProc;
        record->title = windowName ? windowName : "";
        // WS_VISIBLE is stripped here so the ShowWindow call below sees a hidden-to-shown change
        // and marks the first paint.
        record->style = style & ~WS_VISIBLE;
        record->exStyle = exStyle;
        record->threadId = GetCurrentThreadId();
        // Negative sizes are clamped to an empty rectangle.
        record->windowRect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        record->messageOnly = messageOnly;
        if (!messageOnly) {
            record->sdl = CreateSdlWindow(*record);
            if (!record->sdl) return nullptr;
        }
        handle = ToHandle(record->id);
        // The new record is not in the table yet, so the scan sees only other windows. The class
        // lock is taken only for the first non-message-only window of its class.
        bool firstOfClass = !messageOnly;
        for (auto& [id, other] : World().windows)
            if (!other->messageOnly && UpperName(other->className.c_str()) == UpperName(className))
                firstOfClass = false;
        if (firstOfClass) AcquireClassLock(UpperName(className));
        World().windows.emplace(record->id, std::move(record));
    }
    // By the time WM_CREATE is sent, the window is already in the table, so its procedure can call
    // back into the layer with its handle.
    SendMessageA(handle, WM_CREATE, 0, 0);
    if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
    // If the procedure destroyed the window during WM_CREATE or while it was being shown, the
    // caller gets null.
    return IsWindow(handle) ? handle : nullptr;
}

BOOL IsWindow(HWND window) {
    std::lock_guard lock(World().mutex);
    return FindRecord(window) ? TRUE : FALSE;
}

// Only the creating thread may destroy a window. The record stays in the table while WM_DESTROY
// and WM_NCDESTROY run, so the procedure can still query its window; it is removed afterwards.
BOOL DestroyWindow(HWND window) {
    {
        std::lock_guard lock(World().mutex);
        WindowRecord* record = FindRecord(window);
        if (!record || record->threadId != GetCurrentThreadId()) return FALSE;
        // A nested call made from within WM_DESTROY lands here and succeeds without sending the
        // messages again.
        if (record->destroying) return TRUE;
        record->destroying = true;
    }
    SendMessageA(window, WM_DESTROY, 0, 0);
    SendMessageA(window, WM_NCDESTROY, 0, 0);
    std::unique_ptr<WindowRecord> gone;
    {
        std::lock_guard lock(World().mutex);
        auto& world = World();
        auto found = world.windows.find(ToId(window));
        // If the record has already left the table, TRUE is still returned.
        if (found == world.windows.end()) return TRUE;
        // The record is moved out of the map so that gone->id and gone->sdl stay usable after the
        // erase.
        gone = std::move(found->second);
        world.windows.erase(found);
        // Messages already posted to this window are dropped from every thread's queue, so none
        // arrive for a dead handle.
        for (auto& [thread, queue] : world.queues)
            std::erase_if(queue.posted, [&](const MSG& m) { return m.hwnd == window; });
        std::erase_if(world.timers, [&](const TimerRecord& t) { return t.window == gone->id; });
        if (world.foreground == window) world.foreground = nullptr;
        if (world.active == window) world.active = nullptr;
        bool lastOfClass = !gone->messageOnly;
        std::string key = UpperName(gone->className.c_str());
        for (auto& [id, other] : world.windows)
            if (!other->messageOnly && UpperName(other->className.c_str()) == key) lastOfClass = false;
        // The per-user class lock is released only when no other window of the class is left.
        if (lastOfClass) ReleaseClassLock(key);
        platform_ddraw::DestroyWindowPresenter(gone->id);
        DestroySdlWindow(gone->sdl);
    }
    return TRUE;
}

// The map is ordered by id, so the oldest matching window is found first. A null class name
// matches any class and a null title matches any title. The class is compared without regard to
// case, the title exactly.
HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
    {
        std::lock_guard lock(World().mutex);
        std::string key = UpperName(className);
        for (auto& [id, record] : World().windows) {
            if (record->messageOnly) continue;  // never found, as on the system
            if (className && UpperName(record->className.c_str()) != key) continue;
            if (windowName && record->title != windowName) continue;
            return ToHandle(id);
        }
    }
    // Only a lookup by class alone asks whether another process holds a window of that class. Such
    // a window answers a fixed handle that matches no local record.
    if (className && !windowName && ClassLockedElsewhere(UpperName(className)))
        return ToHandle(kForeignWindowId);  // a window of another process; never local
    return nullptr;
}

// Returns whether the window was visible before the call. Unknown commands show the window as
// SW_SHOW does.
BOOL ShowWindow(HWND window, int command) {
    bool wasVisible = false;
    {
        std::lock_guard lock(World().mutex);
        WindowRecord* record = FindRecord(window);
        if (!record) return FALSE;
        wasVisible = record->visible;
        switch (command) {
        case SW_HIDE: record->visible = false; break;
        case SW_MINIMIZE:
            record->visible = true;
            record->minimized = true;
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
        case SW_SHOW:
        default:
            record->visible = true;
            record->minimized = false;
            break;
        }
        // A hidden-to-shown change marks the whole client area, in client co-ordinates, as needing
        // a paint.
        if (record->visible && !wasVisible) {
            record->needsPaint = true;
            RECT client = ClientScreenRect(*record);
            record->updateRect = {0, 0, client.right - client.left, client.bottom - client.top};
        }
        SyncSdlWindow(*record);
    }
    return wasVisible ? TRUE : FALSE;
}

// WM_PAINT is sent only when a paint is pending and the window is visible. This function leaves
// needsPaint as it is.
BOOL UpdateWindow(HWND window) {
    bool paint = false;
    {
        std::lock_guard lock(World().mutex);
        WindowRecord* record = FindRecord(window);
        if (!record) return FALSE;
        paint = record->needsPaint && record->visible;
    }
    if (paint) SendMessageA(window, WM_PAINT, 0, 0);
    return TRUE;
}

// The first invalidation replaces the update rectangle; later ones widen it to the bounding box.
// Example: a pending {0, 0, 10, 10} plus {5, 5, 20, 8} gives {0, 0, 20, 10}. A null rect stands
// for the whole client area. The erase flag is ignored.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL) {
    std::lock_guard lock(World().mutex);
    WindowRecord* record = FindRecord(window);
    if (!record) return FALSE;
    RECT client = ClientScreenRect(*record);
    RECT whole = {0, 0, client.right - client.left, client.bottom - client.top};
    RECT add = rect ? *rect : whole;
    if (!record->needsPaint) {
        record->updateRect = add;
    } else {
        record->updateRect.left = std::min(record->updateRect.left, add.left);
        record->updateRect.top = std::min(record->updateRect.top, add.top);
        record->updateRect.right = std::max(record->updateRect.right, add.right);
        record->updateRect.bottom = std::max(record->updateRect.bottom, add.bottom);
    }
    record->needsPaint = true;
    return TRUE;
}

// The stored style never holds WS_VISIBLE or WS_MINIMIZE, so both are added here from the window's
// state. Other indexes answer 0.
LONG GetWindowLongA(HWND window, int index) {
    std::lock_guard lock(World().mutex);
    WindowRecord* record = FindRecord(window);
    if (!record) return 0;
    if (index == GWL_STYLE)
        return static_cast<LONG>(record->style | (record->visible ? WS_VISIBLE : 0) |
                                 (record->minimized ? WS_MINIMIZE : 0));
    if (index == GWL_EXSTYLE) return static_cast<LONG>(record->exStyle);
    return 0;
}

// The old style answered includes WS_VISIBLE but not WS_MINIMIZE. A new value with WS_VISIBLE
// shows the window; a value without it leaves visibility unchanged.
LONG SetWindowLongA(HWND window, int index, LONG value) {
    std::lock_guard lock(World().mutex);
    WindowRecord* record = FindRecord(window);
    if (!record) return 0;
    LONG old = 0;
    if (index == GWL_STYLE) {
        old = static_cast<LONG>(record->style | (record->visible ? WS_VISIBLE : 0));
        record->style = static_cast<DWORD>(value) & ~(WS_VISIBLE | WS_MINIMIZE);
        if (static_cast<DWORD>(value) & WS_VISIBLE) record->visible = true;
    } else if (index == GWL_EXSTYLE) {
        old = static_cast<LONG>(record->exStyle);
        record->exStyle = static_cast<DWORD>(value);
    }
    // The frame changes with the style; the window keeps its outer rectangle
    // until the program places it again, as on the system.
    SyncSdlWindow(*record);
    return old;
}

// The insert-after handle is ignored. Example: a window at {10, 10, 110, 60} moved to (50, 20) and
// sized 200 x 100 ends at {50, 20, 250, 120}. With SWP_NOSIZE it would keep its 100 x 50 size.
BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
    RECT rect;
    {
        std::lock_guard lock(World().mutex);
        WindowRecord* record = FindRecord(window);
        if (!record) return FALSE;
        rect = record->windowRect;
        // Visibility set here reaches the SDL window through PlaceWindow's sync.
        if (flags & SWP_SHOWWINDOW) record->visible = true;
    }
    if (!(flags & SWP_NOMOVE)) {
        int w = rect.right - rect.left, h = rect.bottom - rect.top;
        rect = RECT{x, y, x + w, y + h};
    }
    if (!(flags & SWP_NOSIZE)) {
        rect.right = rect.left + std::max(width, 0);
        rect.bottom = rect.top + std::max(height, 0);
    }
    PlaceWindow(window, rect);
    return TRUE;
}

// The repaint flag is ignored. PlaceWindow invalidates the window itself when the client size
// changes.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
    if (!IsWindow(window)) return FALSE;
    PlaceWindow(window, RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)});
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    std::lock_guard lock(World().mutex);
    WindowRecord* record = FindRecord(window);
    if (!record || !rect) return FALSE;
    *rect = record->windowRect;
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    std::lock_guard lock(World().mutex);
    WindowRecord* record = FindRecord(window);
    if (!record || !rect) return FALSE;
    RECT client = ClientScreenRect(*record);
    *rect = RECT{0, 0, client.right - client.left, client.bottom - client.top};
    return TRUE;
}

// Adds the client origin. With the client at (4, 23), the point (10, 10) becomes (14, 33).
BOOL ClientToScreen(HWND window, POINT* point) {
    std::lock_guard lock(World().mutex);
    WindowRecord* record = FindRecord(window);
    if (!record || !point) return FALSE;
    RECT client = ClientScreenRect(*record);
    point->x += client.left;
    point->y += client.top;
    return TRUE;
}

// Grows a client rectangle to the outer one, the inverse of ClientScreenRect. A menu adds one more
// caption height. Example: {0, 0, 640, 480} with a thick frame and caption becomes {-4, -23, 644,
// 484}.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) {
    if (!rect) return FALSE;
    RECT insets = FrameInsets(style, exStyle);
    rect->left -= insets.left;
    rect->top -= insets.top + (menu ? kCaption : 0);
    rect->right += insets.right;
    rect->bottom += insets.bottom;
    return TRUE;
}

// Copies at most maxCount - 1 bytes and always terminates the text. For example, "Hello" with
// maxCount 4 gives "Hel" and answers 3.
int GetWindowTextA(HWND window, LPSTR text, int maxCount) {
    std::lock_guard lock(World().mutex);
    WindowRecord* record = FindRecord(window);
    if (!record || !text || maxCount <= 0) return 0;
    int n =
        static_cast<int>(std::min<std::size_t>(record->title.size(), static_cast<std::size_t>(maxCount - 1)));
    std::memcpy(text, record->title.data(), static_cast<std::size_t>(n));
    text[n] = '\0';
    return n;
}

// Every local window reports process id 1; an unknown handle reports 0. The answer is the id of
// the thread that created the window.
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
    std::lock_guard lock(World().mutex);
    WindowRecord* record = FindRecord(window);
    if (processId) *processId = record ? 1 : 0;
    return record ? record->threadId : 0;
}

HWND GetForegroundWindow() {
    std::lock_guard lock(World().mutex);
    return World().foreground;
}

// Makes the window both foreground and active, and raises its SDL window.
BOOL SetForegroundWindow(HWND window) {
    std::lock_guard lock(World().mutex);
    WindowRecord* record = FindRecord(window);
    if (!record) return FALSE;
    World().foreground = window;
    World().active = window;
    RaiseSdlWindow(record->sdl);
    return TRUE;
}

BOOL BringWindowToTop(HWND window) {
    std::lock_guard lock(World().mutex);
    WindowRecord* record = FindRecord(window);
    if (!record) return FALSE;
    RaiseSdlWindow(record->sdl);
    return TRUE;
}

// Answers the previous active window even when the new handle is unknown. In that case the active
// window stays unchanged.
HWND SetActiveWindow(HWND window) {
    std::lock_guard lock(World().mutex);
    HWND previous = World().active;
    if (FindRecord(window)) World().active = window;
    return previous;
}

// A fixed handle one id below the foreign-window handle. No record is created for it.
HWND GetDesktopWindow() { return ToHandle(kForeignWindowId - 1); }

BOOL AttachThreadInput(DWORD, DWORD, BOOL) { return TRUE; }

// Answers the previous setting. Turning IME off also discards any composition in progress.
BOOL WINNLSEnableIME(HWND window, BOOL enable) {
    std::lock_guard lock(World().mutex);
    WindowRecord* record = FindRecord(window);
    if (!record) return FALSE;
    BOOL old = record->imeEnabled ? TRUE : FALSE;
    record->imeEnabled = enable != FALSE;
    if (!record->imeEnabled) {
        record->ime.composition.clear();
        record->ime.composing = false;
    }
    return old;
}

// Installs the clock that NowMs uses. Passing null returns NowMs to the steady clock.
void PlatformSetWindowClockForTest(unsigned long long (*now)()) { platform_window::g_TestClock.store(now); }
