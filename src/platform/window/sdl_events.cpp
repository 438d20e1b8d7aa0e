// The SDL side of windows: starting video, mirroring a window record onto its
// SDL window, and turning SDL events into the messages Windows would deliver
// for them (focus, close, keys, typed text and composition, mouse, resize,
// expose, dropped files), so the engine's window procedure sees what it
// expects. Runs on the thread that started video.
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <set>

#include "platform/ddraw/ddraw_internal.h"
#include "platform/dinput/input_devices.h"
#include "platform/files/path_model.h"
#include "platform/kernel/text_convert.h"
#include "platform/window/imm.h"
#include "platform/window/presenter.h"
#include "platform/window/shellapi.h"
#include "platform/window/window_internal.h"

namespace platform_window {

namespace {

// Set once video starts and never cleared; read as an atomic because IsVideoThread and the other
// entry points may ask from any thread.
std::atomic<bool> g_VideoStarted{false};
// The thread that started video; only windows of this thread are asked to close on a quit request,
// and IsVideoThread compares against it.
std::atomic<DWORD> g_VideoThread{0};
// Makes a failed start final: EnsureVideo does not try SDL again after one failure, so every later
// call fails at once.
bool g_VideoFailed = false;

// Names of one drop, gathered until the drop completes; its address is the HDROP handle the engine
// receives with WM_DROPFILES.
struct DropRecord {
    std::vector<std::string> names;  // CP932
};
// Every drop record not yet finished; DragQueryFileA and DragFinish accept only handles found
// here, so an unknown or already-finished handle gets 0 or is ignored.
std::set<DropRecord*> g_LiveDrops;
// At most one record per window is being filled at a time; it leaves this map when posted, but
// stays in g_LiveDrops until DragFinish.
std::map<std::uintptr_t, DropRecord*> g_PendingDrops;  // window id -> drop being built

// Finds the record by comparing SDL window pointers across every window, a linear search; null
// when SDL no longer knows the id or no record owns the window.
WindowRecord* RecordOfSdlWindow(Uint32 windowId) {
    SDL_Window* sdl = SDL_GetWindowFromID(windowId);
    if (!sdl) return nullptr;
    for (auto& [id, record] : World().windows)
        if (record->sdl == sdl) return record.get();
    return nullptr;
}

// Returns 0 for keys with no mapping here or in the layout table, and HandleKey drops those keys.
// F1–F12 and keypad 1–9 map to consecutive codes, so F5 gives 0x70 + 4 = 0x74 and keypad 3 gives
// 0x61 + 2 = 0x63.
WPARAM VirtualKeyOf(SDL_Keycode key) {
    if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<WPARAM>(0x70 + (key - SDLK_F1));
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return static_cast<WPARAM>(0x61 + (key - SDLK_KP_1));
    switch (key) {
    case SDLK_KP_0: return 0x60;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return 0x13;
    case SDLK_CAPSLOCK: return 0x14;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return 0x21;
    case SDLK_PAGEDOWN: return 0x22;
    case SDLK_END: return 0x23;
    case SDLK_HOME: return 0x24;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return 0x2D;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_KP_MULTIPLY: return 0x6A;
    case SDLK_KP_PLUS: return 0x6B;
    case SDLK_KP_MINUS: return 0x6D;
    case SDLK_KP_PERIOD: return 0x6E;
    case SDLK_KP_DIVIDE: return 0x6F;
    case SDLK_NUMLOCKCLEAR: return 0x90;
    case SDLK_SCROLLLOCK: return 0x91;
    // Letters, digits and punctuation depend on the keyboard layout, so they are looked up there
    // rather than listed.
    default: return morvel::platform::input::VirtualKeyOfLayoutKey(key);
    }
}

// One WM_CHAR per byte, with a repeat count of 1, so a double-byte CP932 character arrives as two
// messages, lead byte first.
void PostChars(const WindowRecord& record, const std::string& cp932) {
    for (unsigned char byte : cp932) PostLocked(record.threadId, ToHandle(record.id), WM_CHAR, byte, 1);
}

// What the window showed is gone (uncovered, resized, shown again): its
// next present draws the picture even when it did not change.
bool LosesPicture(Uint8 event) {
    switch (event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED: return true;
    default: return false;
    }
}

// Needs World().mutex held, as PumpSdlEvents does. The presenter is invalidated before the switch,
// so even events the switch ignores (maximized) force the next present to draw.
void HandleWindowEvent(WindowRecord& record, const SDL_WindowEvent& event) {
    HWND window = ToHandle(record.id);
    bool fullScreen = IsFullScreenStyle(record.style, record.exStyle);
    if (LosesPicture(event.event)) platform_ddraw::InvalidateWindowPresenter(record.id);
    switch (event.event) {
    // Closing is only asked for; the window procedure decides whether the window really goes.
    case SDL_WINDOWEVENT_CLOSE: PostLocked(record.threadId, window, WM_CLOSE, 0, 0); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // Activation is announced to the application before the window; on focus loss the two
        // messages come in the reverse order.
        World().foreground = window;
        World().active = window;
        PostLocked(record.threadId, window, WM_ACTIVATEAPP, TRUE, 0);
        PostLocked(record.threadId, window, WM_ACTIVATE, WA_ACTIVE, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        if (World().foreground == window) World().foreground = nullptr;
        PostLocked(record.threadId, window, WM_ACTIVATE, WA_INACTIVE, 0);
        PostLocked(record.threadId, window, WM_ACTIVATEAPP, FALSE, 0);
        break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED: {
        RECT client = ClientScreenRect(record);
        // The whole client area becomes the update rectangle, in client co-ordinates starting at
        // 0,0.
        record.needsPaint = true;
        record.updateRect = {0, 0, client.right - client.left, client.bottom - client.top};
        break;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
        record.minimized = true;
        PostLocked(record.threadId, window, WM_SIZE, SIZE_MINIMIZED, 0);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        // Only a restore from minimized reports a size, using the client size the record keeps, so
        // restoring from maximized posts nothing.
        if (record.minimized) {
            record.minimized = false;
            RECT client = ClientScreenRect(record);
            PostLocked(record.threadId, window, WM_SIZE, SIZE_RESTORED,
                       MAKELPARAM(client.right - client.left, client.bottom - client.top));
        }
        break;
    case SDL_WINDOWEVENT_MOVED: {
        // A full-screen SDL window covers the display and scales the client area, so its moves and
        // sizes must not change the record's rectangle.
        if (fullScreen) break;
        RECT client = ClientScreenRect(record);
        // The SDL window matches the client area, so the event gives the client's new top-left;
        // e.g. client left 100 and event x 130 shift the whole window rectangle by dx 30.
        int dx = event.data1 - client.left, dy = event.data2 - client.top;
        if (dx == 0 && dy == 0) break;
        record.windowRect.left += dx;
        record.windowRect.right += dx;
        record.windowRect.top += dy;
        record.windowRect.bottom += dy;
        PostLocked(record.threadId, window, WM_MOVE, 0, MAKELPARAM(event.data1, event.data2));
        break;
    }
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        if (fullScreen) break;
        RECT client = ClientScreenRect(record);
        int w = client.right - client.left, h = client.bottom - client.top;
        // Growing the window rectangle by the difference keeps the frame around the client; e.g.
        // client 640 wide and event 800 add 160 to the right edge.
        if (event.data1 == w && event.data2 == h) break;
        record.windowRect.right += event.data1 - w;
        record.windowRect.bottom += event.data2 - h;
        record.needsPaint = true;
        record.updateRect = {0, 0, event.data1, event.data2};
        PostLocked(record.threadId, window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(event.data1, event.data2));
        break;
    }
    default: break;
    }
}

// Client co-ordinates of an SDL window position (the SDL window may show the
// client area scaled in full screen).
POINT ClientPoint(const WindowRecord& record, int x, int y) {
    // When the SDL window is the client area's own size, the point passes through unchanged.
    RECT client = ClientScreenRect(record);
    int sw = 0, sh = 0;
    SDL_GetWindowSize(record.sdl, &sw, &sh);
    int cw = client.right - client.left, ch = client.bottom - client.top;
    POINT p{x, y};
    if (sw > 0 && sh > 0 && (sw != cw || sh != ch)) {
        // 64-bit products keep large co-ordinates from overflowing; e.g. an SDL window 1280 wide
        // showing a 640-wide client maps x 300 to 300 * 640 / 1280 = 150.
        p.x = static_cast<LONG>(static_cast<long long>(x) * cw / sw);
        p.y = static_cast<LONG>(static_cast<long long>(y) * ch / sh);
    }
    return p;
}

// A request to end the program (for example a terminating signal): every
// window of the video thread is asked to close.
void HandleQuitRequest() {
    // Windows owned by other threads get nothing here.
    for (auto& [id, record] : World().windows)
        if (record->threadId == g_VideoThread.load())
            PostLocked(record->threadId, ToHandle(id), WM_CLOSE, 0, 0);
}

void HandleKey(const SDL_KeyboardEvent& event) {
    WindowRecord* record = RecordOfSdlWindow(event.windowID);
    WPARAM key = VirtualKeyOf(event.keysym.sym);
    if (!record || !key) return;
    bool down = event.type == SDL_KEYDOWN;
    // Alt held with another key makes it a system key message; Alt itself still gives the plain
    // key message.
    bool alt = (event.keysym.mod & KMOD_ALT) && key != VK_MENU;
    // Laid out as a Windows keystroke lParam: repeat count 1 in the low word, the scancode's low
    // byte from bit 16, bit 30 for a key already down, bit 31 for a release.
    LPARAM flags = 1 | (static_cast<LPARAM>(event.keysym.scancode & 0xFF) << 16);
    if (event.repeat) flags |= LPARAM(1) << 30;
    if (!down) flags |= (LPARAM(1) << 30) | (LPARAM(1) << 31);
    UINT message = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    PostLocked(record->threadId, ToHandle(record->id), message, key,
               static_cast<LPARAM>(static_cast<DWORD>(flags)));
}

// Typed text: the result of a composition when one is open, else characters.
void HandleTextInput(const SDL_TextInputEvent& event) {
    WindowRecord* record = RecordOfSdlWindow(event.windowID);
    if (!record) return;
    // SDL text is UTF-8; the engine reads CP932 bytes.
    std::string text = Utf8ToCp932(event.text);
    if (record->imeEnabled && record->ime.composing) {
        // The result string is stored before the messages are posted, so the window procedure
        // finds it when it asks for GCS_RESULTSTR.
        record->ime.result = text;
        record->ime.composition.clear();
        record->ime.composing = false;
        HWND window = ToHandle(record->id);
        PostLocked(record->threadId, window, WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
        PostLocked(record->threadId, window, WM_IME_ENDCOMPOSITION, 0, 0);
    } else {
        PostChars(*record, text);
    }
}

// Bytes of Shift-JIS before the composition's cursor, which SDL gives in
// characters.
int CompositionCursorBytes(const char* utf8, int cursorChars) {
    // Walks whole UTF-8 characters: the lead byte and then every continuation byte (top bits 10).
    // E.g. "かな" with cursor 1 keeps "か", which is 2 bytes in CP932, so the result is 2.
    std::string prefix;
    const char* p = utf8;
    for (int chars = 0; *p && chars < cursorChars; ++chars) {
        const char* start = p++;
        while ((static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;
        prefix.append(start, p);
    }
    // Converting only the prefix counts the cursor in the same bytes the engine receives.
    return static_cast<int>(Utf8ToCp932(prefix).size());
}

// The composition as it changes: started, updated, or emptied (cancelled).
void HandleTextEditing(const SDL_TextEditingEvent& event) {
    WindowRecord* record = RecordOfSdlWindow(event.windowID);
    // Windows with IME input disabled ignore composition; their typed text still comes through
    // HandleTextInput as characters.
    if (!record || !record->imeEnabled) return;
    HWND window = ToHandle(record->id);
    std::string text = Utf8ToCp932(event.text);
    // An empty composition means it was cancelled: an open one ends with an empty composition
    // string and no result.
    if (text.empty()) {
        if (record->ime.composing) {
            record->ime.composition.clear();
            record->ime.composing = false;
            PostLocked(record->threadId, window, WM_IME_COMPOSITION, 0, GCS_COMPSTR);
            PostLocked(record->threadId, window, WM_IME_ENDCOMPOSITION, 0, 0);
        }
        return;
    }
    if (!record->ime.composing) {
        record->ime.composing = true;
        PostLocked(record->threadId, window, WM_IME_STARTCOMPOSITION, 0, 0);
    }
    record->ime.composition = text;
    record->ime.cursorBytes = CompositionCursorBytes(event.text, event.start);
    // The whole composition is reported as one clause, from byte 0 to its length.
    record->ime.clauses = {0, static_cast<DWORD>(text.size())};
    PostLocked(record->threadId, window, WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS | GCS_COMPCLAUSE);
}

void HandleMouseMotion(const SDL_MouseMotionEvent& event) {
    WindowRecord* record = RecordOfSdlWindow(event.windowID);
    if (!record) return;
    POINT p = ClientPoint(*record, event.x, event.y);
    RECT client = ClientScreenRect(*record);
    // The cursor position is kept in desktop co-ordinates, the client's screen origin plus the
    // scaled point.
    SetCursorFromEvent(client.left + p.x, client.top + p.y);
    HWND window = ToHandle(record->id);
    // Hit-test 1 in the low word (the client area) and the mouse message in the high word, as
    // Windows gives WM_SETCURSOR before a move.
    PostLocked(record->threadId, window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
               MAKELPARAM(1, WM_MOUSEMOVE));
    PostLocked(record->threadId, window, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
}

void HandleMouseButton(const SDL_MouseButtonEvent& event) {
    WindowRecord* record = RecordOfSdlWindow(event.windowID);
    if (!record) return;
    bool down = event.type == SDL_MOUSEBUTTONDOWN;
    UINT message = 0;
    // Only the three main buttons give messages; other buttons are dropped below. wParam is 0, so
    // no button or modifier state is reported.
    if (event.button == SDL_BUTTON_LEFT)
        message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    else if (event.button == SDL_BUTTON_RIGHT)
        message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    else if (event.button == SDL_BUTTON_MIDDLE)
        message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    if (!message) return;
    POINT p = ClientPoint(*record, event.x, event.y);
    PostLocked(record->threadId, ToHandle(record->id), message, 0, MAKELPARAM(p.x, p.y));
}

// Dropped files arrive one name at a time and are posted together, as one
// WM_DROPFILES, when the drop completes.
void HandleDrop(const SDL_DropEvent& event) {
    WindowRecord* record = RecordOfSdlWindow(event.windowID);
    // The name is freed whether or not the window accepts drops, since the event owns a copy SDL
    // allocated.
    if (event.type == SDL_DROPFILE && event.file) {
        if (record && record->acceptFiles) {
            DropRecord*& drop = g_PendingDrops[record->id];
            if (!drop) {
                drop = new DropRecord;
                g_LiveDrops.insert(drop);
            }
            // Dropped names are absolute POSIX paths; the engine sees them
            // Windows-shaped, as every other path it is handed.
            drop->names.push_back(morvel::platform::PosixToWindowsPath(event.file));
        }
        SDL_free(event.file);
    }
    // A completed drop with no accepted names posts nothing; the window procedure owns the posted
    // handle until it calls DragFinish.
    if (event.type == SDL_DROPCOMPLETE && record) {
        auto pending = g_PendingDrops.find(record->id);
        if (pending != g_PendingDrops.end()) {
            PostLocked(record->threadId, ToHandle(record->id), WM_DROPFILES,
                       reinterpret_cast<WPARAM>(pending->second), 0);
            g_PendingDrops.erase(pending);
        }
    }
}

// The display lost what it held: surfaces report it until restored, and the
// windows hear what follows a loss: a full-screen window loses the display
// and gets it back, every window hears of the display as it is now.
void HandleDisplayLoss() {
    auto& world = World();
    platform_ddraw::LoseAllSurfaces();
    const platform_ddraw::DisplayMode mode = platform_ddraw::CurrentDisplay();
    for (auto& [id, record] : world.windows) {
        HWND window = ToHandle(id);
        // Only the active full-screen window is told it lost and regained activation, deactivation
        // first, as when the display is taken away and given back.
        if (IsFullScreenStyle(record->style, record->exStyle) && world.active == window) {
            PostLocked(record->threadId, window, WM_ACTIVATE, WA_INACTIVE, 0);
            PostLocked(record->threadId, window, WM_ACTIVATEAPP, FALSE, 0);
            PostLocked(record->threadId, window, WM_ACTIVATEAPP, TRUE, 0);
            PostLocked(record->threadId, window, WM_ACTIVATE, WA_ACTIVE, 0);
        }
        // Every window, full screen or not, hears the current mode: bits per pixel in wParam,
        // width and height in lParam.
        PostLocked(record->threadId, window, WM_DISPLAYCHANGE, static_cast<WPARAM>(mode.bits),
                   MAKELPARAM(mode.width, mode.height));
    }
}

void HandleEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT: HandleQuitRequest(); break;
    case SDL_RENDER_DEVICE_RESET:
    case SDL_RENDER_TARGETS_RESET: HandleDisplayLoss(); break;
    case SDL_WINDOWEVENT:
        // Events for SDL windows with no record (already destroyed) are ignored.
        if (WindowRecord* record = RecordOfSdlWindow(event.window.windowID))
            HandleWindowEvent(*record, event.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: HandleKey(event.key); break;
    case SDL_TEXTINPUT: HandleTextInput(event.text); break;
    case SDL_TEXTEDITING: HandleTextEditing(event.edit); break;
    case SDL_MOUSEMOTION: HandleMouseMotion(event.motion); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: HandleMouseButton(event.button); break;
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPCOMPLETE: HandleDrop(event.drop); break;
    default: break;
    }
}

}  // namespace

bool EnsureVideo() {
    // Later calls return at once; only the first success records the video thread.
    if (g_VideoStarted) return true;
    if (g_VideoFailed) return false;
    // The screen saver stays as the user set it unless the program asks.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // A click that focuses the window also reaches it as a mouse button event.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // The engine only logs that its window could not be made; why (no
        // display to connect to, most often) is known only here.
        std::fprintf(stderr, "video could not start: %s\n", SDL_GetError());
        g_VideoFailed = true;
        return false;
    }
    g_VideoThread = GetCurrentThreadId();
    g_VideoStarted = true;
    // Text input is on from the start, so SDL_TEXTINPUT arrives without a call to StartTextInput.
    SDL_StartTextInput();
    return true;
}

// False before video starts, whichever thread asks.
bool IsVideoThread() { return g_VideoStarted && g_VideoThread.load() == GetCurrentThreadId(); }

void PumpSdlEvents(bool readDevices) {
    // Without readDevices only events already queued are handled, such as those the test hooks
    // push.
    if (readDevices) SDL_PumpEvents();
    SDL_Event event;
    // Events are taken off the queue one at a time until it is empty.
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        // Input devices observe the event before the lock is taken; the lock is held only while
        // one event is turned into messages.
        morvel::platform::input::ObserveInputEvent(event);
        std::lock_guard lock(World().mutex);
        HandleEvent(event);
    }
}

SDL_Window* CreateSdlWindow(const WindowRecord& record) {
    RECT client = ClientScreenRect(record);
    // SDL cannot make a window of zero size, so an empty client area becomes 1 by 1.
    int w = std::max<int>(client.right - client.left, 1);
    int h = std::max<int>(client.bottom - client.top, 1);
    Uint32 flags = SDL_WINDOW_HIDDEN;
    // A window without a caption has no frame, so the SDL window shows only the client area.
    if (!(record.style & WS_CAPTION)) flags |= SDL_WINDOW_BORDERLESS;
    const std::string title = Cp932ToUtf8(record.title);
    // Made ready for OpenGL from the start where the display has it, so the
    // window's presentation does not have to make the window again.
    const char* driver = SDL_GetCurrentVideoDriver();
    // The offscreen and dummy drivers have no display to draw with OpenGL, so they go straight to
    // a plain window.
    const bool memoryOnly =
        driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    if (!memoryOnly) {
        if (SDL_Window* window =
                SDL_CreateWindow(title.c_str(), client.left, client.top, w, h, flags | SDL_WINDOW_OPENGL))
            return window;
    }
    // Also the fallback when an OpenGL window cannot be made.
    return SDL_CreateWindow(title.c_str(), client.left, client.top, w, h, flags);
}

void DestroySdlWindow(SDL_Window* window) {
    if (window) SDL_DestroyWindow(window);
}

// Brings the SDL window to what the record says; each property is set only when it differs, so
// repeated calls do not disturb the window.
void SyncSdlWindow(const WindowRecord& record) {
    if (!record.sdl) return;
    bool fullScreen = IsFullScreenStyle(record.style, record.exStyle);
    Uint32 flags = SDL_GetWindowFlags(record.sdl);
    // The full-screen-desktop mask includes the plain full-screen bit, so only full-screen-desktop
    // mode counts as full screen here.
    bool isFull = (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (fullScreen != isFull)
        SDL_SetWindowFullscreen(record.sdl, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_SetWindowBordered(record.sdl, (record.style & WS_CAPTION) ? SDL_TRUE : SDL_FALSE);
    // Size and position follow the record only when windowed; full screen keeps the display's size
    // and scales the picture.
    if (!fullScreen) {
        RECT client = ClientScreenRect(record);
        int w = std::max<int>(client.right - client.left, 1);
        int h = std::max<int>(client.bottom - client.top, 1);
        int cw = 0, ch = 0, cx = 0, cy = 0;
        SDL_GetWindowSize(record.sdl, &cw, &ch);
        if (cw != w || ch != h) SDL_SetWindowSize(record.sdl, w, h);
        SDL_GetWindowPosition(record.sdl, &cx, &cy);
        if (cx != client.left || cy != client.top) SDL_SetWindowPosition(record.sdl, client.left, client.top);
    }
    bool shown = (flags & SDL_WINDOW_SHOWN) != 0;
    if (record.visible && !shown) SDL_ShowWindow(record.sdl);
    if (!record.visible && shown) SDL_HideWindow(record.sdl);
    // Minimizing is applied only to a visible window that SDL has not already minimized.
    if (record.visible && record.minimized && !(flags & SDL_WINDOW_MINIMIZED)) SDL_MinimizeWindow(record.sdl);
}

void SetSdlWindowTitle(SDL_Window* window, const std::string& cp932Title) {
    if (window) SDL_SetWindowTitle(window, Cp932ToUtf8(cp932Title).c_str());
}

// Outputs are written only on success; false leaves them untouched when video cannot start or
// display 0 has no mode.
bool DesktopMode(int* width, int* height, int* colorBits) {
    SDL_DisplayMode mode;
    if (!EnsureVideo() || SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
    *width = mode.w;
    *height = mode.h;
    // Bits a pixel occupies, as the system counts them: a 24-bit-deep X visual
    // stores 32-bit pixels.
    int bytes = SDL_BYTESPERPIXEL(mode.format);
    *colorBits = bytes ? bytes * 8 : 32;
    return true;
}

void ApplyCursorVisibility(bool visible) {
    // Before video starts the request is dropped, not stored for later.
    if (g_VideoStarted) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void ApplyScreenSaver(bool suppress) {
    // Starts video when needed, so the setting can be applied before any window exists.
    if (!EnsureVideo()) return;
    if (suppress)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}

void RaiseSdlWindow(SDL_Window* window) {
    if (window) SDL_RaiseWindow(window);
}

void StartTextInput(bool start) {
    // Before video starts nothing is done; EnsureVideo turns text input on anyway.
    if (!g_VideoStarted) return;
    if (start)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

std::string Cp932ToUtf8(const std::string& text) { return morvel::platform::Cp932ToUtf8(text); }
std::string Utf8ToCp932(const std::string& text) { return morvel::platform::Utf8ToCp932(text); }

}  // namespace platform_window

using namespace platform_window;

void DragAcceptFiles(HWND window, BOOL accept) {
    std::lock_guard lock(World().mutex);
    // Unknown windows are ignored; only accepting windows gather dropped names in HandleDrop.
    if (WindowRecord* record = FindRecord(window)) record->acceptFiles = accept != FALSE;
}

UINT DragQueryFileA(HDROP drop, UINT index, LPSTR file, UINT length) {
    std::lock_guard lock(World().mutex);
    auto* record = static_cast<DropRecord*>(drop);
    if (!g_LiveDrops.count(record)) return 0;
    // Index 0xFFFFFFFF asks for the number of names.
    if (index == 0xFFFFFFFFu) return static_cast<UINT>(record->names.size());
    if (index >= record->names.size()) return 0;
    const std::string& name = record->names[index];
    // Without a buffer the name's length is returned, not counting the terminator.
    if (!file) return static_cast<UINT>(name.size());
    if (length == 0) return 0;
    // The name is cut to fit with its terminator; e.g. a 10-byte name and length 5 copy 4 bytes
    // and return 4.
    UINT n = std::min<UINT>(static_cast<UINT>(name.size()), length - 1);
    std::memcpy(file, name.data(), n);
    file[n] = '\0';
    return n;
}

void DragFinish(HDROP drop) {
    std::lock_guard lock(World().mutex);
    auto* record = static_cast<DropRecord*>(drop);
    // Deletes only a live record, so finishing the same handle twice does nothing the second time.
    if (g_LiveDrops.erase(record)) delete record;
}

// The names are stored as given, without the path conversion dropped files get, and the handle
// needs DragFinish like any other.
HDROP PlatformCreateDropForTest(const char* const* names, int count) {
    std::lock_guard lock(World().mutex);
    auto* record = new DropRecord;
    for (int i = 0; i < count; ++i) record->names.emplace_back(names[i]);
    g_LiveDrops.insert(record);
    return record;
}

// ------------------------------------------------------------- test hooks
namespace {

// Takes the world lock itself, so callers must not hold it. 0 for an unknown window or one without
// an SDL window.
Uint32 SdlWindowId(HWND window) {
    std::lock_guard lock(World().mutex);
    WindowRecord* record = FindRecord(window);
    return record && record->sdl ? SDL_GetWindowID(record->sdl) : 0;
}

// The event waits in SDL's queue until the next PumpSdlEvents handles it.
void PushWindowEvent(HWND window, Uint8 kind) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = kind;
    event.window.windowID = SdlWindowId(window);
    SDL_PushEvent(&event);
}

}  // namespace

// The same key state GetKeyboardState gives, in the top bit.
short GetKeyState(int virtualKey) {
    BYTE state[256];
    // Out-of-range keys and a failed keyboard read give 0.
    if (virtualKey < 0 || virtualKey > 255 || !GetKeyboardState(state)) return 0;
    // Only the down bit is reported; the toggle bit is never set.
    return (state[virtualKey] & 0x80) ? static_cast<short>(0x8000) : 0;
}

void PlatformPushCloseRequestForTest(HWND window) { PushWindowEvent(window, SDL_WINDOWEVENT_CLOSE); }

void PlatformPushExposeForTest(HWND window) { PushWindowEvent(window, SDL_WINDOWEVENT_EXPOSED); }

// Runs through HandleDisplayLoss as a real render device reset would.
void PlatformPushDisplayLossForTest() {
    SDL_Event event{};
    event.type = SDL_RENDER_DEVICE_RESET;
    SDL_PushEvent(&event);
}

void PlatformPushFocusForTest(HWND window, bool gained) {
    PushWindowEvent(window, gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST);
}

void PlatformPushTextForTest(HWND window, const char* utf8) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = SdlWindowId(window);
    SDL_strlcpy(event.text.text, utf8, sizeof event.text.text);
    SDL_PushEvent(&event);
}

void PlatformPushDropForTest(HWND window, const char* utf8Path) {
    SDL_Event event{};
    event.type = SDL_DROPFILE;
    event.drop.windowID = SdlWindowId(window);
    // Copied with SDL's allocator because HandleDrop frees the name with SDL_free.
    event.drop.file = SDL_strdup(utf8Path);
    SDL_PushEvent(&event);
    // Completion goes with the same window id, so the single name is posted at once.
    SDL_Event done{};
    done.type = SDL_DROPCOMPLETE;
    done.drop.windowID = event.drop.windowID;
    SDL_PushEvent(&done);
}

void PlatformPushEditingForTest(HWND window, const char* utf8, int cursorChars) {
    SDL_Event event{};
    event.type = SDL_TEXTEDITING;
    event.edit.windowID = SdlWindowId(window);
    SDL_strlcpy(event.edit.text, utf8, sizeof event.edit.text);
    // The cursor is given in characters, as SDL gives it; HandleTextEditing converts it to bytes.
    event.edit.start = cursorChars;
    SDL_PushEvent(&event);
}

void PlatformPushKeyForTest(HWND window, const char* keyName, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = SdlWindowId(window);
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = SDL_GetKeyFromName(keyName);
    // No modifiers and no repeat are set, so the key arrives as a plain first press or release.
    event.key.keysym.scancode = SDL_GetScancodeFromKey(event.key.keysym.sym);
    SDL_PushEvent(&event);
}
