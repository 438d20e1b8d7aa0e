// One message queue per thread: posted messages in order, then the quit
// request, then painting, then timers, as the system hands them out.
// DefWindowProcA gives the default answers the engine relies on.
#include <algorithm>

#include "platform/window/gdi_basic.h"
#include "platform/window/imm.h"
#include "platform/window/window_internal.h"
#include "platform/winsock/socket_notify.h"

namespace platform_window {

void PostLocked(DWORD threadId, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m{};
    m.hwnd = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = static_cast<DWORD>(NowMs());
    World().queues[threadId].posted.push_back(m);
}

namespace {

// Ctrl is tracked from key messages so that TranslateMessage can give the
// control characters of Ctrl+letter.
bool g_ControlDown = false;

bool MatchesFilter(const MSG& m, HWND filter, UINT low, UINT high) {
    if (filter == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1))) {
        if (m.hwnd != nullptr) return false;
    } else if (filter && m.hwnd != filter) {
        return false;
    }
    if (low == 0 && high == 0) return true;
    return m.message >= low && m.message <= high;
}

bool IsMessageOnlyWindow(HWND window) {
    if (!window || window == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1))) return false;
    std::lock_guard lock(World().mutex);
    WindowRecord* record = FindRecord(window);
    return record != nullptr && record->messageOnly;
}

bool WindowMatches(std::uintptr_t id, HWND filter) {
    if (filter == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1))) return false;
    return !filter || ToHandle(id) == filter;
}

}  // namespace
}  // namespace platform_window

using namespace platform_window;

namespace {

const HWND kThreadMessages = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

// Set by a look at the whole queue that read the display and found nothing;
// the next look takes it. The engine's pump takes one message by looking at
// the whole queue, then at thread messages, then at its window: the last look
// would read the devices again microseconds after the first found nothing
// (SDL then reads every joystick and checks for hot-plugging once more), so
// it takes only what SDL has already queued.
thread_local bool t_wholeQueueFoundEmpty = false;

// The posted message, quit request, WM_PAINT or due WM_TIMER the filter lets
// through, in that order.
BOOL TakeQueuedMessage(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    DWORD thread = GetCurrentThreadId();
    std::lock_guard lock(World().mutex);
    auto& world = World();
    ThreadQueue& queue = world.queues[thread];
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
        if (!MatchesFilter(*it, window, filterMin, filterMax)) continue;
        *message = *it;
        if (removeFlags & PM_REMOVE) queue.posted.erase(it);
        return TRUE;
    }
    bool wantsAll = filterMin == 0 && filterMax == 0;
    bool threadFilter = !window || window == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));
    if (queue.quitPosted && threadFilter && (wantsAll || (WM_QUIT >= filterMin && WM_QUIT <= filterMax))) {
        *message = MSG{};
        message->message = WM_QUIT;
        message->wParam = static_cast<WPARAM>(queue.quitCode);
        message->time = static_cast<DWORD>(NowMs());
        if (removeFlags & PM_REMOVE) queue.quitPosted = false;
        return TRUE;
    }
    if (wantsAll || (WM_PAINT >= filterMin && WM_PAINT <= filterMax)) {
        for (auto& [id, record] : world.windows) {
            if (record->threadId != thread || !record->needsPaint || !record->visible) continue;
            if (!WindowMatches(id, window)) continue;
            *message = MSG{};
            message->hwnd = ToHandle(id);
            message->message = WM_PAINT;
            message->time = static_cast<DWORD>(NowMs());
            return TRUE;  // stays until the window is validated
        }
    }
    if (!world.timers.empty() && (wantsAll || (WM_TIMER >= filterMin && WM_TIMER <= filterMax))) {
        std::uint64_t now = NowMs();
        for (auto& timer : world.timers) {
            if (timer.threadId != thread || timer.dueMs > now) continue;
            if (timer.window ? !WindowMatches(timer.window, window) : window && !threadFilter) continue;
            *message = MSG{};
            message->hwnd = timer.window ? ToHandle(timer.window) : nullptr;
            message->message = WM_TIMER;
            message->wParam = timer.id;
            message->lParam = reinterpret_cast<LPARAM>(timer.function);
            message->time = static_cast<DWORD>(now);
            if (removeFlags & PM_REMOVE) timer.dueMs = now + std::max<UINT>(timer.elapse, 1);
            return TRUE;
        }
    }
    return FALSE;
}

}  // namespace

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!message) return FALSE;
    const bool wholeQueue = !window && filterMin == 0 && filterMax == 0;
    // Nothing from the display is a thread message or for a message-only
    // window, so a look at those (the network's, several times per data
    // operation) leaves the display's events to the next general look.
    const bool display = IsVideoThread() && window != kThreadMessages && !IsMessageOnlyWindow(window);
    const bool readDevices = display && (wholeQueue || !t_wholeQueueFoundEmpty);
    if (display) PumpSdlEvents(readDevices);
    platform_socket::PostDueSocketNotifications();
    const BOOL found = TakeQueuedMessage(message, window, filterMin, filterMax, removeFlags);
    if (found || display) t_wholeQueueFoundEmpty = !found && wholeQueue && readDevices;
    return found;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard lock(World().mutex);
    if (!window) {
        PostLocked(GetCurrentThreadId(), nullptr, message, wParam, lParam);
        return TRUE;
    }
    WindowRecord* record = FindRecord(window);
    if (!record) return FALSE;
    PostLocked(record->threadId, window, message, wParam, lParam);
    return TRUE;
}

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard lock(World().mutex);
    PostLocked(threadId, nullptr, message, wParam, lParam);
    return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC procedure = nullptr;
    {
        std::lock_guard lock(World().mutex);
        WindowRecord* record = FindRecord(window);
        if (!record) return 0;
        if (record->threadId != GetCurrentThreadId()) {
            // Another thread's window: delivered through its queue instead.
            PostLocked(record->threadId, window, message, wParam, lParam);
            return 0;
        }
        procedure = record->procedure;
    }
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

void PostQuitMessage(int exitCode) {
    std::lock_guard lock(World().mutex);
    ThreadQueue& queue = World().queues[GetCurrentThreadId()];
    queue.quitPosted = true;
    queue.quitCode = exitCode;
}

BOOL TranslateMessage(const MSG* message) {
    if (!message) return FALSE;
    if (message->message == WM_KEYUP && message->wParam == VK_CONTROL) g_ControlDown = false;
    if (message->message != WM_KEYDOWN) return FALSE;
    WPARAM key = message->wParam;
    if (key == VK_CONTROL) {
        g_ControlDown = true;
        return FALSE;
    }
    int character = -1;
    if (key == VK_RETURN)
        character = 0x0D;
    else if (key == VK_BACK)
        character = 0x08;
    else if (key == VK_TAB)
        character = 0x09;
    else if (key == VK_ESCAPE)
        character = 0x1B;
    else if (g_ControlDown && key >= 'A' && key <= 'Z')
        character = static_cast<int>(key - 'A' + 1);
    if (character < 0) return FALSE;
    std::lock_guard lock(World().mutex);
    WindowRecord* record = FindRecord(message->hwnd);
    PostLocked(record ? record->threadId : GetCurrentThreadId(), message->hwnd, WM_CHAR,
               static_cast<WPARAM>(character), message->lParam);
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* message) {
    if (!message) return 0;
    if (message->message == WM_TIMER && message->lParam) {
        auto function = reinterpret_cast<TIMERPROC>(message->lParam);
        function(message->hwnd, WM_TIMER, message->wParam, message->time);
        return 0;
    }
    if (!message->hwnd) return 0;
    WNDPROC procedure = nullptr;
    {
        std::lock_guard lock(World().mutex);
        WindowRecord* record = FindRecord(message->hwnd);
        if (!record || record->threadId != GetCurrentThreadId()) return 0;
        procedure = record->procedure;
    }
    return procedure ? procedure(message->hwnd, message->message, message->wParam, message->lParam) : 0;
}

int TranslateAcceleratorA(HWND, HACCEL, MSG*) { return 0; }
BOOL IsDialogMessageA(HWND, MSG*) { return FALSE; }

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC function) {
    std::lock_guard lock(World().mutex);
    auto& world = World();
    std::uintptr_t windowId = 0;
    if (window) {
        WindowRecord* record = FindRecord(window);
        if (!record) return 0;
        windowId = record->id;
        if (id == 0) id = 1;
        // Setting a window's timer again replaces it.
        std::erase_if(world.timers, [&](const TimerRecord& t) { return t.window == windowId && t.id == id; });
    } else {
        // A thread timer gets an id of its own.
        static UINT_PTR nextThreadTimer = 0x7FFF0000;
        id = ++nextThreadTimer;
    }
    TimerRecord timer;
    timer.window = windowId;
    timer.id = id;
    timer.elapse = std::max<UINT>(elapse, 10);  // the system's shortest interval
    timer.function = function;
    timer.dueMs = NowMs() + timer.elapse;
    timer.threadId = GetCurrentThreadId();
    world.timers.push_back(timer);
    return id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    std::lock_guard lock(World().mutex);
    std::uintptr_t windowId = 0;
    if (window) {
        WindowRecord* record = FindRecord(window);
        if (!record) return FALSE;
        windowId = record->id;
    }
    auto before = World().timers.size();
    std::erase_if(World().timers, [&](const TimerRecord& t) { return t.window == windowId && t.id == id; });
    return World().timers.size() != before ? TRUE : FALSE;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        if (BeginPaint(window, &paint)) EndPaint(window, &paint);
        return 0;
    }
    case WM_SYSKEYDOWN:
        if (wParam == VK_F4) PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_IME_COMPOSITION:
        // A window that leaves composition to the default gets the committed
        // text as characters.
        if (lParam & GCS_RESULTSTR) {
            HIMC context = ImmGetContext(window);
            char text[1024];
            LONG n = ImmGetCompositionStringA(context, GCS_RESULTSTR, text, sizeof(text));
            for (LONG i = 0; i < n; ++i)
                PostMessageA(window, WM_CHAR, static_cast<unsigned char>(text[i]), 1);
            ImmReleaseContext(window, context);
        }
        return 0;
    default: return 0;
    }
}

UINT PlatformTimerIntervalForTest(HWND window, UINT_PTR id) {
    std::lock_guard lock(World().mutex);
    WindowRecord* record = FindRecord(window);
    if (!record) return 0;
    for (const TimerRecord& timer : World().timers)
        if (timer.window == record->id && timer.id == id) return timer.elapse;
    return 0;
}

void PlatformExpireTimersForTest() {
    std::lock_guard lock(World().mutex);
    for (TimerRecord& timer : World().timers) timer.dueMs = 0;
}
