// The main window's procedure: keeps the engine's window state in step with
// the system, feeds the key-character ring and hands input-method, MCI,
// input and socket notifications to their subsystems.
#include <cstring>

#include "graphics/screen/screen.h"
#include "input/input.h"
#include "movie/movie.h"
#include "network/network.h"
#include "platform/window/engine_messages.h"
#include "platform/window/gdi_basic.h"
#include "platform/window/shellapi.h"
#include "sound/sound.h"
#include "system/services/log.h"
#include "system/services/memory.h"
#include "system/services/run_state.h"
#include "system/shell/char_input.h"
#include "system/shell/main_window.h"
#include "system/shell/window_state.h"

namespace {

// ClosePosted makes sure WM_CLOSE is posted once, however many handlers ask. It also lets the pump
// leave its loop, even with the window inactive, as soon as a pass finds the queue empty.
void PostCloseOnce() {
    WindowSystemState& ws = WindowSystem;
    if (ws.ClosePosted) return;
    ws.ClosePosted = 1;
    PostMessageA(ws.MainWindow, WM_CLOSE, 0, 0);
}

// Active follows the low word of wParam even while the window is being created; only the reactions
// below are skipped then. WM_ACTIVATEAPP reaches here only with wParam 0, so activation itself
// always comes through WM_ACTIVATE.
void HandleActivation(WPARAM wParam) {
    WindowSystemState& ws = WindowSystem;
    ws.Active = LOWORD(wParam) ? 1 : 0;
    if (ws.Creating) return;
    bool fullScreen = !EngineLife.WindowMode;
    if (ws.Active) {
        if (CharInput.ImeEnabledFlag && CharInput.ImeOpenStatus) CharInput.ImeRefreshStep = 1;
        CheckAllSurface2DLost();
        CheckAllSurface3DDataLost();
        if (fullScreen && IsEngineInitialised()) {
            // In WM_ACTIVATE the high word is nonzero when the window is minimized, so full-screen
            // graphics are restored only when the window comes back unminimized.
            if (HIWORD(wParam) == 0) RestoreGraphicsAfterLoss();
        }
        ResumePausedMovies();
        ReacquireInputDevices();
    } else {
        // A full-screen engine that loses focus after the display mode changed gives up its
        // graphics objects. In one output mode only Direct3D is released; otherwise the DirectDraw
        // object goes and the window is minimized.
        bool modeChanged = fullScreen && IsDisplayModeChanged();
        if (modeChanged) {
            if (IsDirectDrawOutputMode()) {
                G_D3D_ReleaseDirect3D();
            } else {
                ReleaseDirectDrawObject();
                ShowWindow(ws.MainWindow, SW_MINIMIZE);
            }
        }
        if (modeChanged && GetDirectDrawObject()) {
            // With no restore callback the engine is closed, and the early return also skips the
            // pad vibration update.
            if (!HasGraphRestoreCallback()) {
                WriteLog("復元関数が登録されていないため終了します\n");
                PostCloseOnce();
                return;
            }
            PauseAllMovieHandles();
        } else {
            PauseAllMovieHandles();
            ReacquireInputDevices();
        }
    }
    ApplyJoypadVibration();
}

void HandlePaint(HWND window) {
    WindowSystemState& ws = WindowSystem;
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (!dc) return;
    // BeginPaint and EndPaint are paired in both modes, so the update region is validated in full
    // screen too. Painting makes WaitWhileWindowInactive return at once while the back screen is
    // presented from here.
    if (EngineLife.WindowMode) {
        ws.Painting = 1;
        if (!IsEngineInitialised()) {
            FillRect(dc, &paint.rcPaint, GetStockObject(BLACK_BRUSH));
        } else if (GetDrawTarget() == MORVEL_SCREEN_BACK) {
            int wait = GetWaitVSyncFlag();
            // The vertical-blank wait is switched off for this present and then set back to its
            // saved value.
            SetVerticalBlankWaitFlag(0);
            PresentBackScreen(&paint.rcPaint);
            SetVerticalBlankWaitFlag(wait);
        }
        ws.Painting = 0;
    }
    EndPaint(window, &paint);
}

void HandleDisplayChange(WPARAM wParam, LPARAM lParam) {
    WindowSystemState& ws = WindowSystem;
    // For WM_DISPLAYCHANGE, wParam holds the new bits per pixel and lParam holds the width (low
    // word) and height (high word). Example: the values reported here are 800x600 at 32 bits and
    // the desktop becomes 640x480. Then 800 > 640 and the engine is closed.
    if (EngineLife.WindowMode && !ws.ModeChanging) {
        int width = 0, height = 0, bits = 0;
        GetScreenSizeAndDepth(&width, &height, &bits);
        int newBits = static_cast<int>(wParam);
        int newWidth = LOWORD(static_cast<std::uintptr_t>(lParam));
        int newHeight = HIWORD(static_cast<std::uintptr_t>(lParam));
        if (newBits != bits || newWidth != width || newHeight != height) {
            // The engine closes when any of these holds: no restore callback, a 24-bit desktop, a
            // depth change to 8 bits, or a desktop smaller than the reported size in either
            // direction.
            if (!HasGraphRestoreCallback() || newBits == 24 || (newBits != bits && newBits == 8) ||
                width > newWidth || height > newHeight) {
                WriteLog(
                    "復元関数が登録されていないためか画面が２４ビットカラーに変更されたため終了します\n");
                WriteLog("またはスクリーンが小さすぎるためか色ビット数の違いが大きいためか終了します\n");
                PostCloseOnce();
                return;
            }
            SuspendDirectShowMovies();
            ReadScreenColorFormat();
            RestoreGraphicsAfterLoss();
            ResumePausedMovies();
        }
    }
    // This is skipped only by the close path. It is set in full screen and during the engine's own
    // mode change as well.
    ws.DisplayChanged = 1;
}

void HandleDroppedFiles(HDROP drop) {
    WindowSystemState& ws = WindowSystem;
    // Passing the index 0xFFFFFFFF asks for the number of files. A length query returns the name's
    // length without its terminator, hence the + 1.
    UINT count = DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0);
    // Names pile up across drops until FreeDroppedFileNames, at most 1000 in all. An allocation
    // that fails drops the rest of this drop.
    for (UINT i = 0; i < count && ws.DroppedFileCount < 1000; ++i) {
        UINT length = DragQueryFileA(drop, i, nullptr, 0);
        auto* name = static_cast<char*>(TrackedAlloc(length + 1));
        if (!name) break;
        DragQueryFileA(drop, i, name, length + 1);
        ws.DroppedFiles[ws.DroppedFileCount++] = name;
    }
}

void HandleDestroy() {
    WriteLog("ウインドウが破棄されようとしています\n");
    WriteLog("ソフトを終了する準備が整いました\n");
    // Quit is set as well as posting WM_QUIT, so the pump stops on its next check instead of
    // waiting for WM_QUIT to come out of the queue.
    PostQuitMessage(0);
    WindowSystem.Quit = 1;
}

// While the engine hides the cursor, every mouse message hides it again, in
// case the system showed it on the way.
void KeepCursorHidden() {
    if (WindowSystem.CursorShown) return;
    SetCursor(nullptr);
    // ShowCursor moves a display counter by one per call. Looping until it goes negative hides the
    // cursor however many times it was shown.
    while (ShowCursor(FALSE) >= 0) {}
}

// Delete and the arrows reach input strings as control codes.
void QueueControlKey(WPARAM virtualKey) {
    // When the ring is full the key is lost. Keys without a control code give 0 and push nothing.
    if (IsKeyCharRingFull()) return;
    if (unsigned char code = ControlCodeOfKey(virtualKey)) PushInputChar(code);
}

// Printable characters and the editing controls the input strings know (a
// line feed counts as a return); other control characters are dropped.
void QueueTypedChar(WPARAM character) {
    // Example: 0x0A is queued as 0x0D. 0x07 matches no case and is dropped.
    if (character == 0x0A)
        PushInputChar(0x0D);
    else if (character == 0x08 || character == 0x09 || character == 0x0D || character == 0x10 ||
             character == 0x1B || character >= 0x20)
        PushInputChar(static_cast<unsigned char>(character));
}

}  // namespace

void KeepProportionalSize(WPARAM edge, RECT* proposed) {
    WindowSystemState& ws = WindowSystem;
    int screenWidth = 0, screenHeight = 0;
    GetScreenSize(&screenWidth, &screenHeight);
    if (screenWidth <= 0 || screenHeight <= 0) return;
    RECT window{}, client{};
    GetWindowRect(ws.MainWindow, &window);
    GetClientRect(ws.MainWindow, &client);
    int frameWidth = (window.right - window.left) - (client.right - client.left);
    int frameHeight = (window.bottom - window.top) - (client.bottom - client.top);
    // pw and ph are the proposed client size: the dragged rectangle minus the frame. The frame is
    // the window rectangle minus the client rectangle.
    int pw = proposed->right - proposed->left - frameWidth;
    int ph = proposed->bottom - proposed->top - frameHeight;
    bool horizontalRule = edge == WMSZ_LEFT || edge == WMSZ_RIGHT;
    // Side edges keep the width and top or bottom edges keep the height. At corners the larger
    // relative change wins. Example: screen 640x480, proposed client 800x500. 500/480 < 800/640,
    // so the width is kept and the height becomes 800*480/640 = 600.
    if (edge != WMSZ_LEFT && edge != WMSZ_RIGHT && edge != WMSZ_TOP && edge != WMSZ_BOTTOM)
        horizontalRule = static_cast<double>(ph) / screenHeight < static_cast<double>(pw) / screenWidth;
    int newClientWidth;
    if (horizontalRule) {
        // Only the bottom or right edge is rewritten, so the top-left corner stays anchored.
        // Integer division rounds the derived side down.
        proposed->bottom = proposed->top + pw * screenHeight / screenWidth + frameHeight;
        newClientWidth = pw;
    } else {
        newClientWidth = ph * screenWidth / screenHeight;
        proposed->right = proposed->left + newClientWidth + frameWidth;
    }
    // In the corner example the scale becomes 800/640 = 1.25.
    EngineLife.WindowScale = static_cast<double>(newClientWidth) / screenWidth;
}

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY: HandleDestroy(); break;
    case WM_CLOSE:
        WriteLog("ウインドウを閉じようとしています\n");
        // The message is handled here and returns 0. DestroyWindow leads to WM_DESTROY, which ends
        // the pump.
        DestroyWindow(WindowSystem.MainWindow);
        return 0;
    case WM_MOVE:
        if (EngineLife.WindowMode && !WindowSystem.ModeChanging) OnWindowClientMoved(lParam);
        break;
    case WM_SIZE:
        // A maximize is left to the system. Every other size change is refitted.
        if (wParam != SIZE_MAXIMIZED) FitWindowToScreen();
        break;
    case WM_SIZING:
        if (EngineLife.WindowMode) KeepProportionalSize(wParam, reinterpret_cast<RECT*>(lParam));
        break;
    case WM_MOVING:
        // A full-screen window stays where it is.
        if (!EngineLife.WindowMode) GetWindowRect(window, reinterpret_cast<RECT*>(lParam));
        break;
    case WM_ACTIVATE: HandleActivation(wParam); break;
    case WM_ACTIVATEAPP:
        if (wParam == 0) HandleActivation(wParam);
        break;
    case WM_PAINT: HandlePaint(window); break;
    case WM_DISPLAYCHANGE: HandleDisplayChange(wParam, lParam); break;
    case WM_SYSCOMMAND:
        // Returning without DefWindowProcA stops the screen saver and monitor power-off.
        if (wParam == SC_SCREENSAVE || wParam == SC_MONITORPOWER) return 1;  // refused while the engine runs
        break;
    case WM_SETCURSOR:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: KeepCursorHidden(); break;
    case WM_KEYDOWN: QueueControlKey(wParam); break;
    case WM_CHAR: QueueTypedChar(wParam); break;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    // The input-method handler's result is returned as it is; DefWindowProcA is not called.
    case WM_IME_NOTIFY: return HandleImeWindowMessage(window, message, wParam, lParam);
    case WM_DROPFILES:
        HandleDroppedFiles(reinterpret_cast<HDROP>(wParam));
        // DragFinish frees the drop handle once the names have been copied out.
        DragFinish(reinterpret_cast<HDROP>(wParam));
        break;
    case MM_MCINOTIFY: HandleMciNotify(); break;
    case WM_ENGINE_INPUT_NOTICE_A: wParam == 1 ? SetInputNotifyFlagA() : ClearInputNotifyFlagA(); break;
    case WM_ENGINE_INPUT_NOTICE_B: wParam == 1 ? SetInputNotifyFlagB() : ClearInputNotifyFlagB(); break;
    case WM_NETWORK_SOCKET_EVENT: return OnNetWorkSocketEvent(wParam, lParam);
    default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int OnWindowClientMoved(LPARAM lParam) {
    WindowSystemState& ws = WindowSystem;
    RECT client{};
    if (!GetClientRect(ws.MainWindow, &client)) return 0;
    // The low and high words of WM_MOVE are the client area's signed screen coordinates. The short
    // cast keeps negative positions on monitors left of or above the primary one.
    int left = static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam)));
    int top = static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lParam)));
    ws.ClientRect = RECT{left, top, left + client.right - client.left, top + client.bottom - client.top};
    if (GetDrawTarget() == MORVEL_SCREEN_FRONT && !GetUseTempPrimary()) {
        // Masking is switched off while the front buffer's window rectangle is set, then restored.
        int mask = GetMaskUseFlag();
        SetMaskUseFlag(0);
        SetFrontBufferWindowRect(&ws.ClientRect);
        SetMaskUseFlag(mask);
    }
    ReapplyDrawAreaRect();
    return 0;
}

void ForceForegroundWindow(HWND window, int topmost) {
    DWORD own = GetWindowThreadProcessId(window, nullptr);
    DWORD foreground = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    // Sharing the foreground thread's input queue and briefly zeroing the foreground lock timeout
    // let SetForegroundWindow succeed. The saved timeout is put back and the queues are detached
    // afterwards.
    AttachThreadInput(own, foreground, TRUE);
    UINT timeout = 0;
    SystemParametersInfoA(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
    SystemParametersInfoA(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
    SetForegroundWindow(window);
    SystemParametersInfoA(SPI_SETFOREGROUNDLOCKTIMEOUT, 0,
                          reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(timeout)), 0);
    AttachThreadInput(own, foreground, FALSE);
    // The engine's main window is the one made topmost, not necessarily window.
    if (topmost == 1)
        SetWindowPos(WindowSystem.MainWindow, HWND_TOPMOST, 0, 0, 0, 0,
                     SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW);
}

int FreeDroppedFileNames() {
    WindowSystemState& ws = WindowSystem;
    for (int i = 0; i < ws.DroppedFileCount; ++i) {
        TrackedFree(ws.DroppedFiles[i]);
        // Entries are nulled and the count reset, so the next drop fills the array from index 0.
        ws.DroppedFiles[i] = nullptr;
    }
    ws.DroppedFileCount = 0;
    return 0;
}
