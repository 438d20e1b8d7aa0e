// The engine has no thread of its own: window messages, stream refills, pad
// timers, network and text input all advance here, once per frame and during
// the engine's own waits.
#include "system/shell/message_pump.h"

#include "graphics/screen.h"
#include "input/input.h"
#include "movie/movie.h"
#include "network/network.h"
#include "sound/sound.h"
#include "system/shell/char_input.h"
#include "system/shell/main_window.h"
#include "system/shell/window_state.h"

namespace {

void SystemSleep(DWORD milliseconds) { Sleep(milliseconds); }
DWORD SystemThreadId() { return GetCurrentThreadId(); }

const MessageSource kSystemSource = {PeekMessageA, TranslateMessage, DispatchMessageA, SystemSleep,
                                     SystemThreadId};
MessageSource g_source = kSystemSource;

// Takes one message: any message of this thread, else a thread message, else
// one of the main window.
bool TakeMessage(MSG* message) {
    if (g_source.Peek(message, nullptr, 0, 0, PM_NOREMOVE))
        return g_source.Peek(message, nullptr, 0, 0, PM_REMOVE) != FALSE;
    if (g_source.Peek(message, reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1)), 0, 0, PM_REMOVE))
        return true;
    return g_source.Peek(message, g_WindowSystem.mainWindow, 0, 0, PM_REMOVE) != FALSE;
}

}  // namespace

void SetMessageSource(const MessageSource* source) { g_source = source ? *source : kSystemSource; }
const MessageSource& GetMessageSource() { return g_source; }

int ProcessEngineMessagesNoLock() {
    WindowSystemState& ws = g_WindowSystem;
    if (ws.pumpGuard) return 0;
    if (!ws.mainWindow) return ws.quit ? -1 : 0;

    bool onMainThread = g_source.CurrentThreadId() == ws.mainThreadId;
    int count = 0;
    bool previousEmpty = false;
    for (;;) {
        if ((ws.closePosted || ws.active) && (previousEmpty || ws.quit)) break;
        bool empty = true;
        if (!ws.active) g_source.Sleep(1);
        bool leave = false;
        MSG message;
        while (TakeMessage(&message)) {
            if (message.message == WM_ACTIVATEAPP && g_EngineLife.windowMode)
                ws.active = LOWORD(message.wParam) ? 1 : 0;
            if (ws.quit) {
                leave = true;
                break;
            }
            if (message.message == WM_QUIT) ws.quit = 1;
            g_source.Translate(&message);
            g_source.Dispatch(&message);
            if (++count == 5) {
                count = 0;
                break;  // the pass ends; its empty flag stays as it was
            }
            empty = false;
        }
        if (leave) break;
        if (!ws.active) {
            ProcessNetWorkMessages(1);
            StepAllHttpHandles();
            RefillAllStreamSounds();
            RedrawMovieOverlays();
            g_source.Sleep(1);
        }
        if (ws.quit || !onMainThread) break;
        previousEmpty = empty;
    }

    if (onMainThread) UpdateMenuAutoDisplay();
    RefillAllStreamSounds();
    PollMidiPlayStates();
    TickPadVibrationTimers();
    ProcessNetWorkMessages(1);
    StepAllHttpHandles();

    ws.pumpGuard = 1;
    ProcessInputString();
    ws.pumpGuard = 0;
    return ws.quit ? -1 : 0;
}

int WaitWhileWindowInactive() {
    if (g_WindowSystem.painting || g_WindowSystem.active) return 0;
    while (ProcessEngineMessagesNoLock() == 0 && !g_WindowSystem.active) {}
    CheckAllGraphsLost();
    return 0;
}
