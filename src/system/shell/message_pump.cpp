// The engine has no thread of its own: window messages, stream refills, pad
// timers, network and text input all advance here, once per frame and during
// the engine's own waits.
#include "system/shell/message_pump.h"

#include "graphics/screen/screen.h"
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
MessageSource g_MessageSource = kSystemSource;

// Takes one message: any message of this thread, else a thread message, else
// one of the main window.
bool TakeMessage(MSG* message) {
    if (g_MessageSource.Peek(message, nullptr, 0, 0, PM_NOREMOVE))
        return g_MessageSource.Peek(message, nullptr, 0, 0, PM_REMOVE) != FALSE;
    if (g_MessageSource.Peek(message, reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1)), 0, 0,
                             PM_REMOVE))
        return true;
    return g_MessageSource.Peek(message, WindowSystem.MainWindow, 0, 0, PM_REMOVE) != FALSE;
}

}  // namespace

void SetMessageSource(const MessageSource* source) { g_MessageSource = source ? *source : kSystemSource; }
const MessageSource& GetMessageSource() { return g_MessageSource; }

int ProcessEngineMessagesNoLock() {
    WindowSystemState& ws = WindowSystem;
    if (ws.PumpGuard) return 0;
    if (!ws.MainWindow) return ws.Quit ? -1 : 0;

    bool onMainThread = g_MessageSource.CurrentThreadId() == ws.MainThreadId;
    int count = 0;
    bool previousEmpty = false;
    for (;;) {
        if ((ws.ClosePosted || ws.Active) && (previousEmpty || ws.Quit)) break;
        bool empty = true;
        if (!ws.Active) g_MessageSource.Sleep(1);
        bool leave = false;
        MSG message;
        while (TakeMessage(&message)) {
            if (message.message == WM_ACTIVATEAPP && EngineLife.WindowMode)
                ws.Active = LOWORD(message.wParam) ? 1 : 0;
            if (ws.Quit) {
                leave = true;
                break;
            }
            if (message.message == WM_QUIT) ws.Quit = 1;
            g_MessageSource.Translate(&message);
            g_MessageSource.Dispatch(&message);
            if (++count == 5) {
                count = 0;
                break;  // the pass ends; its empty flag stays as it was
            }
            empty = false;
        }
        if (leave) break;
        if (!ws.Active) {
            ProcessNetWorkMessages(1);
            StepAllHttpHandles();
            RefillAllStreamSounds();
            RedrawMovieOverlays();
            g_MessageSource.Sleep(1);
        }
        if (ws.Quit || !onMainThread) break;
        previousEmpty = empty;
    }

    if (onMainThread) UpdateMenuAutoDisplay();
    RefillAllStreamSounds();
    PollMidiPlayStates();
    TickPadVibrationTimers();
    ProcessNetWorkMessages(1);
    StepAllHttpHandles();

    ws.PumpGuard = 1;
    ProcessInputString();
    ws.PumpGuard = 0;
    return ws.Quit ? -1 : 0;
}

int WaitWhileWindowInactive() {
    if (WindowSystem.Painting || WindowSystem.Active) return 0;
    // Without a main window nothing can ever activate it: waiting would never
    // end (a draw before start-up, or a start-up that failed after closing it).
    if (!WindowSystem.MainWindow) return 0;
    while (ProcessEngineMessagesNoLock() == 0 && !WindowSystem.Active) {}
    CheckAllGraphsLost();
    return 0;
}
