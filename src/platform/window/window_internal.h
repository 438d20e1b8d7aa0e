// Shared records of the window side of the layer: windows, classes, message
// queues, timers. One mutex guards them; window procedures are always called
// with it released, so a procedure may call back into the layer.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window/winuser.h"

struct SDL_Window;

namespace platform_window {

struct ImeContextData {
    std::string composition;  // CP932
    int cursorBytes = 0;
    std::vector<DWORD> clauses;  // byte offsets
    std::string result;          // CP932, last committed text
    bool open = false;
    bool composing = false;
};

struct WindowRecord {
    std::uintptr_t id = 0;
    std::string className;  // as registered
    WNDPROC procedure = nullptr;
    std::string title;  // CP932
    DWORD style = 0;
    DWORD exStyle = 0;
    DWORD threadId = 0;
    RECT windowRect = {};  // virtual frame, screen co-ordinates
    bool visible = false;
    bool minimized = false;
    bool needsPaint = false;
    RECT updateRect = {};
    bool imeEnabled = true;
    bool acceptFiles = false;
    bool destroying = false;   // WM_DESTROY sent; a nested DestroyWindow does nothing
    bool messageOnly = false;  // created under HWND_MESSAGE: no SDL window, no class lock
    ImeContextData ime;
    SDL_Window* sdl = nullptr;
};

struct ClassRecord {
    WNDCLASSEXA info = {};
    std::string name;
};

struct TimerRecord {
    std::uintptr_t window = 0;
    UINT_PTR id = 0;
    UINT elapse = 0;
    TIMERPROC function = nullptr;
    std::uint64_t dueMs = 0;
    DWORD threadId = 0;
};

struct ThreadQueue {
    std::deque<MSG> posted;
    bool quitPosted = false;
    int quitCode = 0;
};

struct WindowWorld {
    std::mutex mutex;
    std::map<std::uintptr_t, std::unique_ptr<WindowRecord>> windows;
    std::map<std::string, ClassRecord> classes;  // key: upper-cased name
    std::map<DWORD, ThreadQueue> queues;
    std::vector<TimerRecord> timers;
    std::uintptr_t nextId = 1;
    HWND foreground = nullptr;
    HWND active = nullptr;
};

WindowWorld& World();
std::string UpperName(const char* name);
// Caller holds World().mutex.
WindowRecord* FindRecord(HWND window);
// Stands for a window that another process holds (see FindWindowA).
constexpr std::uintptr_t kForeignWindowId = 0x0FFFFFFF;
inline HWND ToHandle(std::uintptr_t id) { return reinterpret_cast<HWND>(id << 4); }
inline std::uintptr_t ToId(HWND window) { return reinterpret_cast<std::uintptr_t>(window) >> 4; }

// The frame the layer draws around a client area of the given styles.
RECT FrameInsets(DWORD style, DWORD exStyle);
RECT ClientScreenRect(const WindowRecord& record);
// A window in full screen: a popup without caption kept on top. Its SDL window
// covers the desktop and the client area is scaled onto it.
inline bool IsFullScreenStyle(DWORD style, DWORD exStyle) {
    return !(style & (WS_CAPTION | WS_THICKFRAME)) && (exStyle & WS_EX_TOPMOST);
}
// The desktop as GetSystemMetrics and GetDeviceCaps report it (test hooks applied).
void PlatformDesktop(int* width, int* height, int* bits);
// The cursor position the layer reports (screen co-ordinates).
void SetCursorFromEvent(int x, int y);
// Posts without checking the window's thread (caller holds the mutex).
void PostLocked(DWORD threadId, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
std::uint64_t NowMs();

// SDL side (sdl_events.cpp). All of it runs on the thread that started video.
bool EnsureVideo();
bool IsVideoThread();
// Turns the events in SDL's queue into messages; `readDevices` first has SDL
// read the display and the input devices (SDL's costly part: every joystick
// is read and checked for hot-plugging).
void PumpSdlEvents(bool readDevices);
SDL_Window* CreateSdlWindow(const WindowRecord& record);
void DestroySdlWindow(SDL_Window* window);
void SyncSdlWindow(const WindowRecord& record);  // size, position, visibility, mode
void SetSdlWindowTitle(SDL_Window* window, const std::string& cp932Title);
bool DesktopMode(int* width, int* height, int* colorBits);
void ApplyCursorVisibility(bool visible);
void ApplyScreenSaver(bool suppress);
void RaiseSdlWindow(SDL_Window* window);
void StartTextInput(bool start);

// The per-user lock that tells other processes a window of a class exists.
bool AcquireClassLock(const std::string& className);
void ReleaseClassLock(const std::string& className);
bool ClassLockedElsewhere(const std::string& className);

// CP932 <-> UTF-8 for titles and typed text.
std::string Cp932ToUtf8(const std::string& text);
std::string Utf8ToCp932(const std::string& text);

}  // namespace platform_window
