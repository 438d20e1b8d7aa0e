// Creating the main window (with the memory line, the timer test, random
// seeding and the second-instance check), switching between window mode and
// full screen, fitting the window to the screen mode, and closing it.
#include <cstring>

#include "graphics/screen/screen.h"
#include "platform/window/gdi_basic.h"
#include "system/services/clock.h"
#include "system/services/log.h"
#include "system/services/math.h"
#include "system/services/random.h"
#include "system/shell/char_input.h"
#include "system/shell/main_window.h"
#include "system/shell/message_pump.h"
#include "system/shell/window_state.h"

namespace {

// Creates and sizes the engine's main window and keeps its frame, style and client rectangle in
// step with the screen mode. CreateMainWindow resets WindowSystem, logs memory, sets the timer
// period and picks a clock, seeds the random generator and turns the screen saver off. It then
// refuses a second instance, registers the class, creates, shows and settles the window and fits
// it to the screen. ApplyWindowStyle and FitWindowToScreen size the window from GetScreenSize and
// the scale, and ChangeWindowMode waits for the display change. CloseMainWindow restores the
// screen saver, input method, cursor and timer settings.
DWORD Now() { return GetClockSources().TimeGetTime(); }

// Stores the client area in screen coordinates in ws.ClientRect, which ApplyWindowStyle checks to
// keep that area on the screen.
void StoreClientScreenRect() {
    WindowSystemState& ws = WindowSystem;
    RECT client{};
    GetClientRect(ws.MainWindow, &client);
    POINT topLeft{client.left, client.top}, bottomRight{client.right, client.bottom};
    ClientToScreen(ws.MainWindow, &topLeft);
    ClientToScreen(ws.MainWindow, &bottomRight);
    ws.ClientRect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

// Both timeBeginPeriod in StartTimers and timeEndPeriod in CloseMainWindow take their period from
// here.
UINT SmallestTimerPeriod() {
    TIMECAPS caps{};
    timeGetDevCaps(&caps, sizeof caps);
    return caps.wPeriodMin;
}

// Counts how often each clock changes within a second (or 60 changes) and
// keeps the multimedia timer when it changed more often.
void TestTimerPrecision() {
    WriteLog("タイマーの精度を検査します\n");
    const ClockSources& clocks = GetClockSources();
    int timerUpdates = 0, counterUpdates = 0;
    DWORD lastTime = clocks.TimeGetTime();
    LARGE_INTEGER lastCount{};
    clocks.QueryPerformanceCounter(&lastCount);
    DWORD start = clocks.TimeGetTime();
    // A nonzero pump result ends the test early, as does either count reaching 60 or a second
    // passing; the unsigned difference stays right across a timer wrap.
    bool ended = ProcessEngineMessagesNoLock() != 0;
    while (!ended && timerUpdates < 60 && counterUpdates < 60 &&
           static_cast<DWORD>(clocks.TimeGetTime() - start) < 1000) {
        LARGE_INTEGER count{};
        clocks.QueryPerformanceCounter(&count);
        if (count.QuadPart != lastCount.QuadPart) {
            ++counterUpdates;
            lastCount = count;
        }
        DWORD time = clocks.TimeGetTime();
        if (time != lastTime) {
            ++timerUpdates;
            lastTime = time;
        }
        ended = ProcessEngineMessagesNoLock() != 0;
    }
    WriteLogFormat("精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d", timerUpdates,
                   counterUpdates);
    WriteLog(" ");
    // A tie goes to the performance counter. Example: 60 timer changes against 58 counter changes
    // turns the counter off and keeps the multimedia timer.
    if (timerUpdates > counterUpdates) {
        WriteLogFormat("マルチメディアタイマーを使用します タイマー分解能 : %d.00 ms ",
                       static_cast<int>(WindowSystem.TimerPeriod));
        SetPerformanceCounterFlag(0);
    } else {
        WriteLogFormat("パフォーマンスカウンターを使用します タイマー分解能 : %lf KHz ",
                       static_cast<double>(GetPerformanceCounterFrequency()) / 1000.0);
    }
    WriteLog(" ");
}

// Moves the rectangle so its centre meets the desktop's: a width of 800 on a 1920-wide desktop
// shifts it right by 560, and a rectangle wider than the desktop shifts left.
void CentreOnDesktop(RECT* rect, int desktopWidth, int desktopHeight) {
    int width = rect->right - rect->left, height = rect->bottom - rect->top;
    int dx = (desktopWidth - width) / 2, dy = (desktopHeight - height) / 2;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
}

// The client size is the screen mode scaled: 640 by 480 at scale 1.5 gives 960 by 720. That size
// is then grown by the frame, so left and top fall below 0 until the rectangle is centred.
RECT WindowModeRect() {
    int screenWidth = 0, screenHeight = 0;
    GetScreenSize(&screenWidth, &screenHeight);
    double scale = GetWindowScale();
    RECT rect{0, 0, DoubleToInt(screenWidth * scale), DoubleToInt(screenHeight * scale)};
    AdjustWindowRectEx(&rect, WINDOW_MODE_STYLE, FALSE, WINDOW_MODE_EX_STYLE);
    return rect;
}

// The amount of memory the system reports, for the log and the debugger.
void LogMemoryStatus() {
    MEMORYSTATUS memory{};
    GlobalMemoryStatus(&memory);
    // Dividing bytes by 1,048,576 gives megabytes.
    double total = static_cast<double>(static_cast<DWORD>(memory.dwTotalPhys)) / 1048576.0;
    double available = static_cast<double>(static_cast<DWORD>(memory.dwAvailPhys)) / 1048576.0;
    WriteLogFormat("メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", total, available);
    char debugText[64];
    FormatString(debugText, sizeof debugText, "%.2fMB\n", available);
    OutputDebugStringA(debugText);
}

// The finest multimedia-timer period for the whole run, and the choice
// between that timer and the performance counter for the clocks.
void StartTimers() {
    WindowSystem.TimerPeriod = SmallestTimerPeriod();
    timeBeginPeriod(WindowSystem.TimerPeriod);
    // The precision test runs only when SetupPerformanceCounter returns nonzero.
    if (SetupPerformanceCounter()) TestTimerPrecision();
}

// Another window of the engine's class means the program runs already.
bool AnotherInstanceRuns() {
    WriteLog("ソフトの二重起動検査... ");
    if (FindWindowA(EngineLife.WindowClassName, nullptr)) {
        WriteLog("二重起動されています、ソフトを終了します\n");
        return true;
    }
    WriteLog("二重起動はされていませんでした\n");
    return false;
}

bool RegisterEngineWindowClass() {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(WNDCLASSEXA);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = WindowSystem.ModuleInstance;
    windowClass.hIcon = LoadIconA(WindowSystem.ModuleInstance, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // With a null brush the system does not paint the client background.
    windowClass.hbrBackground = GetStockObject(NULL_BRUSH);
    windowClass.lpszClassName = EngineLife.WindowClassName;
    WriteLog("ウインドウクラスを登録します... ");
    if (!RegisterClassExA(&windowClass)) {
        WriteLog("ウインドウクラスの登録に失敗しました\n");
        return false;
    }
    WriteLog("登録に成功しました\n");
    return true;
}

// A captioned window centred on the desktop in window mode, a popup of the
// screen mode's size at the origin in full screen.
HWND CreateEngineWindow() {
    WindowSystemState& ws = WindowSystem;
    const EngineLifeState& life = EngineLife;
    if (life.WindowMode) {
        WriteLog("ウインドウモード起動用のウインドウを作成します\n");
        // The cursor request set here is applied by ShowAndSettle: visible in window mode, hidden
        // in full screen.
        ws.CursorRequest = 1;
        RECT rect = WindowModeRect();
        CentreOnDesktop(&rect, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
        return CreateWindowExA(WINDOW_MODE_EX_STYLE, life.WindowClassName, life.WindowTitle,
                               WINDOW_MODE_STYLE, rect.left, rect.top, rect.right - rect.left,
                               rect.bottom - rect.top, nullptr, nullptr, ws.ModuleInstance, nullptr);
    }
    WriteLog("フルスクリーンモード用のウインドウを作成します\n");
    ws.CursorRequest = 0;
    int screenWidth = 0, screenHeight = 0;
    GetScreenSize(&screenWidth, &screenHeight);
    return CreateWindowExA(FULL_SCREEN_EX_STYLE, life.WindowClassName, life.WindowTitle, FULL_SCREEN_STYLE, 0,
                           0, screenWidth, screenHeight, nullptr, nullptr, ws.ModuleInstance, nullptr);
}

// Shows the new window, turns the input method off, and lets the window
// settle for 200 ms of message processing before it is sized.
void ShowAndSettle() {
    WindowSystemState& ws = WindowSystem;
    ShowWindow(ws.MainWindow, SW_SHOW);
    UpdateWindow(ws.MainWindow);
    ws.ClosePosted = 0;
    ws.Active = 1;
    if (!EngineLife.WindowMode) {
        WriteLog("カーソルを不可視にしました\n");
        SetCursor(nullptr);
    }
    WriteLog("ＩＭＥを無効にしました\n");
    WINNLSEnableIME(ws.MainWindow, FALSE);
    if (EngineLife.WindowMode) StoreClientScreenRect();
    // Sets the character-set mode that the lead-byte tests of the character input use: 2 when the
    // OEM code page is 949, else 1.
    ws.CharCodeMode = GetOEMCP() == 949 ? 2 : 1;
    SetMouseCursorVisible(ws.CursorRequest);
    EngineLife.Ending = 0;
    BringWindowToTop(ws.MainWindow);

    // Pumps for 200 ms of the timer so the window takes its first messages before
    // FitWindowToScreen sizes it; the signed difference survives a timer wrap.
    DWORD settleStart = Now();
    while (static_cast<int>(Now() - settleStart) < 200) ProcessEngineMessagesNoLock();
}

}  // namespace

// The configured class name is used if set, else the title, else the default. Start-up's
// second-instance check calls this before CreateMainWindow copies the name into WindowClassName.
const char* ChooseWindowClassName() {
    if (EngineLife.WindowClassName[0]) return EngineLife.WindowClassName;
    if (EngineLife.WindowTitle[0]) return EngineLife.WindowTitle;
    return DEFAULT_WINDOW_CLASS_NAME;
}

int CreateMainWindow() {
    WindowSystemState& ws = WindowSystem;
    // Every window field restarts from its default, so nothing from an earlier or failed start
    // remains.
    ws = WindowSystemState{};
    if (EngineLife.WindowClassName[0] == '\0')
        FormatString(EngineLife.WindowClassName, sizeof EngineLife.WindowClassName, "%s",
                     ChooseWindowClassName());
    ws.ModuleInstance = GetModuleHandleA(nullptr);
    ws.MainThreadId = GetCurrentThreadId();

    LogMemoryStatus();
    ws.DesktopWidth = GetSystemMetrics(SM_CXSCREEN);
    ws.DesktopHeight = GetSystemMetrics(SM_CYSCREEN);
    ws.DesktopColorBits = GetDesktopColorBits();
    StartTimers();
    SeedRandom(GetClockSources().TimeGetTime());
    // The screen saver stays off for the run; CloseMainWindow turns it back on.
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDCHANGE);

    // Each failure sets Quit, and once Creating is set each failure clears it again. A failed
    // window creation also unregisters the class.
    if (AnotherInstanceRuns()) {
        ws.Quit = 1;
        return -1;
    }
    ws.Creating = 1;
    if (!RegisterEngineWindowClass()) {
        ws.Quit = 1;
        ws.Creating = 0;
        return -1;
    }
    if (EngineLife.WindowTitle[0] == '\0')
        FormatString(EngineLife.WindowTitle, sizeof EngineLife.WindowTitle, "%s", DEFAULT_WINDOW_TITLE);
    ws.MainWindow = CreateEngineWindow();
    if (!ws.MainWindow) {
        ws.Quit = 1;
        ws.Creating = 0;
        UnregisterClassA(EngineLife.WindowClassName, ws.ModuleInstance);
        return WriteLog("ウインドウの作成に失敗しました\n");
    }
    WriteLog("ウインドウの作成に成功しました\n");
    ShowAndSettle();
    FitWindowToScreen();
    ws.Creating = 0;
    return 0;
}

int FitWindowToScreen() {
    WindowSystemState& ws = WindowSystem;
    int screenWidth = 0, screenHeight = 0;
    GetScreenSize(&screenWidth, &screenHeight);
    // A scale of 0 or below is stored as 1; full screen always uses factor 1.
    if (EngineLife.WindowScale <= 0.0) EngineLife.WindowScale = 1.0;
    double factor = EngineLife.WindowMode ? EngineLife.WindowScale : 1.0;
    int targetWidth = DoubleToInt(screenWidth * factor);
    int targetHeight = DoubleToInt(screenHeight * factor);
    RECT window{}, client{};
    GetWindowRect(ws.MainWindow, &window);
    if (!GetClientRect(ws.MainWindow, &client)) return 0;
    // Keeps the frame size and gives the client the target. Example: a 656 by 519 window with a
    // 640 by 480 client and a 960 by 720 target becomes 976 by 759 at the same top-left.
    int width = (window.right - window.left) - (client.right - client.left) + targetWidth;
    int height = (window.bottom - window.top) - (client.bottom - client.top) + targetHeight;
    MoveWindow(ws.MainWindow, window.left, window.top, width, height, TRUE);
    // The first fit in window mode turns the visible style on and rebuilds the style through
    // ApplyWindowStyle.
    if (EngineLife.WindowMode && !ws.VisibleStyle) {
        ws.VisibleStyle = 1;
        ApplyWindowStyle();
    }
    return 0;
}

int ApplyWindowStyle() {
    WindowSystemState& ws = WindowSystem;
    if (!ws.MainWindow) return 0;
    int screenWidth = 0, screenHeight = 0;
    GetScreenSize(&screenWidth, &screenHeight);
    if (EngineLife.WindowMode) {
        WriteLog("ウインドウスタイルをウインドウモード用に変更します... ");
        SetWindowLongA(ws.MainWindow, GWL_EXSTYLE, static_cast<LONG>(WINDOW_MODE_EX_STYLE));
        SetWindowLongA(ws.MainWindow, GWL_STYLE,
                       static_cast<LONG>(WINDOW_MODE_STYLE | (ws.VisibleStyle ? WS_VISIBLE : 0)));
        RECT rect = WindowModeRect();
        CentreOnDesktop(&rect, ws.DesktopWidth, ws.DesktopHeight);
        SetWindowPos(ws.MainWindow, nullptr, rect.left, rect.top, rect.right - rect.left,
                     rect.bottom - rect.top, 0);
        StoreClientScreenRect();
        // When the centred client's left or top edge is off the screen, window and client
        // rectangle shift together so the client's top-left lands at the screen origin.
        if (ws.ClientRect.left < 0 || ws.ClientRect.top < 0) {
            int dx = -ws.ClientRect.left, dy = -ws.ClientRect.top;
            rect.left += dx;
            rect.right += dx;
            rect.top += dy;
            rect.bottom += dy;
            ws.ClientRect.left += dx;
            ws.ClientRect.right += dx;
            ws.ClientRect.top += dy;
            ws.ClientRect.bottom += dy;
            SetWindowPos(ws.MainWindow, nullptr, rect.left, rect.top, rect.right - rect.left,
                         rect.bottom - rect.top, 0);
        }
        SetMouseCursorVisible(1);
        WriteLog("完了\n");
    } else {
        WriteLog("ウインドウスタイルをフルスクリーンモード用に変更します... ");
        SetWindowLongA(ws.MainWindow, GWL_EXSTYLE, static_cast<LONG>(FULL_SCREEN_EX_STYLE));
        SetWindowLongA(ws.MainWindow, GWL_STYLE, static_cast<LONG>(FULL_SCREEN_STYLE));
        // In full screen the client covers the screen mode from the origin, and the window is
        // placed topmost.
        ws.ClientRect = RECT{0, 0, screenWidth, screenHeight};
        ShowWindow(ws.MainWindow, SW_SHOW);
        UpdateWindow(ws.MainWindow);
        SetWindowPos(ws.MainWindow, HWND_TOPMOST, 0, 0, screenWidth, screenHeight, SWP_NOREDRAW);
        SetMouseCursorVisible(0);
        WriteLog("完了\n");
    }
    SetActiveWindow(ws.MainWindow);
    // Asks the window to set its cursor again for the new style.
    PostMessageA(ws.MainWindow, WM_SETCURSOR, reinterpret_cast<WPARAM>(ws.MainWindow), 0);
    return 0;
}

int SetWindowModeFlag(int flag) {
    EngineLife.WindowMode = flag;
    WriteLog(flag ? "ウインドウモードフラグが立てられました\n" : "ウインドウモードフラグが倒されました\n");
    return 0;
}

int ChangeWindowMode(int flag) {
    WindowSystemState& ws = WindowSystem;
    WriteLog("ChangeWindowMode実行 \n");
    if (flag == EngineLife.WindowMode) return 0;
    // VisibleStyle 1 makes ApplyWindowStyle keep WS_VISIBLE. DisplayChanged is cleared so that
    // only a change after this point ends the wait. Without a window, only the flag changes.
    ws.VisibleStyle = 1;
    ws.DisplayChanged = 0;
    SetWindowModeFlag(flag);
    if (!ws.MainWindow) return 0;
    ws.ModeChanging = 1;
    ApplyWindowStyle();
    int result = ChangeScreenMode(-1, -1, -1, 1, -1);
    // The mode switch announces itself with WM_DISPLAYCHANGE; when the display
    // mode did not really change none may come, so the wait is bounded.
    DWORD start = Now();
    while (ProcessEngineMessagesNoLock() == 0 && !ws.DisplayChanged &&
           static_cast<DWORD>(Now() - start) < DISPLAY_CHANGE_WAIT_MS) {
        GetMessageSource().Sleep(1);
    }
    ws.ModeChanging = 0;
    return result;
}

int CloseMainWindow() {
    WindowSystemState& ws = WindowSystem;
    if (!ws.MainWindow) return 0;
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDCHANGE);
    WINNLSEnableIME(ws.MainWindow, TRUE);
    SetMouseCursorVisible(1);
    // ClosePosted keeps WM_CLOSE from being posted twice.
    if (!ws.ClosePosted) {
        ws.ClosePosted = 1;
        PostMessageA(ws.MainWindow, WM_CLOSE, 0, 0);
    }
    // The window procedure destroys the window on WM_CLOSE and sets the quit
    // flag; a window already gone ends the wait at once.
    while (ProcessEngineMessagesNoLock() == 0) {
        if (!IsWindow(ws.MainWindow)) {
            ws.Quit = 1;
            break;
        }
    }
    // A window still present after the pump returned nonzero is destroyed directly.
    if (IsWindow(ws.MainWindow)) DestroyWindow(ws.MainWindow);
    UnregisterClassA(EngineLife.WindowClassName, ws.ModuleInstance);
    DeleteAllInputStrings();
    FreeDroppedFileNames();
    // Ends the period that StartTimers began.
    timeEndPeriod(SmallestTimerPeriod());
    // The null handle makes any later call return at once.
    ws.MainWindow = nullptr;
    return 0;
}
