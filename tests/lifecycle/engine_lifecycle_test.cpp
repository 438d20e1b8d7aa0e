// Whole start-ups and shutdowns of the engine on SDL's offscreen display:
// the order and the log lines, the window it opens, repeated start-ups, and
// the start-ups that must fail (and leave the engine able to start later).
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "engine_fixture.h"
#include "graphics/screen/screen.h"
#include "morvel.h"
#include "platform/kernel/objbase.h"
#include "platform/window/winuser.h"
#include "system/shell/api_lock.h"
#include "system/shell/engine_lifecycle.h"
#include "system/shell/main_window.h"
#include "system/shell/window_state.h"

namespace {

using lifecycle_test::EngineFixture;

// True when `expected` appear in `lines` in this order (other lines between).
::testing::AssertionResult InOrder(const std::vector<std::string>& lines,
                                   const std::vector<std::string>& expected) {
    // Each expected line is searched for after the previous match, so a line that is expected
    // twice needs two occurrences in the log.
    std::size_t at = 0;
    for (const auto& want : expected) {
        auto found = std::find_if(lines.begin() + static_cast<long>(at), lines.end(),
                                  [&](const std::string& line) { return line == want; });
        if (found == lines.end()) {
            std::string all;
            for (const auto& line : lines) all += "  [" + line + "]\n";
            // The whole log is printed in brackets so that empty lines and trailing spaces stay
            // visible.
            return ::testing::AssertionFailure() << "missing in order: [" << want << "]\n" << all;
        }
        at = static_cast<std::size_t>(found - lines.begin()) + 1;
    }
    return ::testing::AssertionSuccess();
}

int CountLines(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// The timer result line (60 against 30) follows from the fixture's fake counter, which changes
// only on every second reading.
const std::vector<std::string> kWindowModeStartLines = {
    "ＣＯＭの初期化... 成功しました",
    "タイマーの精度を検査します",
    "精度結果 更新回数 マルチメディアタイマー：60  パフォーマンスカウンター：30",
    " マルチメディアタイマーを使用します タイマー分解能 : 1.00 ms ",
    " ソフトの二重起動検査... 二重起動はされていませんでした",
    "ウインドウクラスを登録します... 登録に成功しました",
    "ウインドウモード起動用のウインドウを作成します",
    "ウインドウの作成に成功しました",
    "ＩＭＥを無効にしました",
    "ウインドウスタイルをウインドウモード用に変更します... 完了",
    "文字コードバッファの初期化を行います... 完了しました",
};

// The empty line just before the dump header is expected as a line of its own.
const std::vector<std::string> kShutdownLines = {
    "ウインドウを閉じようとしています",
    "ウインドウが破棄されようとしています",
    "ソフトを終了する準備が整いました",
    "ＣＯＭを終了... 完了",
    "",
    "Alloc memory dump",
};

class EngineLifecycleTest : public EngineFixture {
protected:
    // The engine is shut down and the platform overrides are cleared before the fixture removes
    // its directories. ShutdownEngine is harmless when nothing was started, as
    // ShutdownBeforeStartUpDoesNothing shows.
    void TearDown() override {
        ShutdownEngine();
        PlatformSetDesktopOverride(0, 0, 0);
        PlatformSetCoInitializeFailure(false);
        EngineFixture::TearDown();
    }
};

TEST_F(EngineLifecycleTest, WindowModeOpensTheEngineWindowAndLogsEachStep) {
    // The window mode must be chosen before InitializeEngine; the default is full screen.
    ASSERT_EQ(ChangeWindowMode(1), 0);
    ASSERT_EQ(InitializeEngine(), 0);
    HWND window = GetEngineWindowHandle();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FindWindowA("M572046V", nullptr), window);
    char title[64];
    GetWindowTextA(window, title, sizeof title);
    EXPECT_STREQ(title, "Morvel");
    RECT client{};
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    // The adjusted window rectangle is moved by the centring offset, which
    // puts the client area's top-left corner at that offset.
    RECT frame{0, 0, 640, 480};
    // The frame is measured with the same styles, and the expected offset is half of the leftover
    // screen. For example, with a 1024-wide screen and a 646-wide frame, left would be 189.
    AdjustWindowRectEx(&frame, WINDOW_MODE_STYLE, FALSE, WINDOW_MODE_EX_STYLE);
    int width = frame.right - frame.left, height = frame.bottom - frame.top;
    RECT clientOnScreen{};
    GetWindowClientScreenRect(&clientOnScreen);
    EXPECT_EQ(clientOnScreen.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
    EXPECT_EQ(clientOnScreen.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
    EXPECT_EQ(clientOnScreen.right - clientOnScreen.left, 640);
    // WS_VISIBLE is masked off so that only the engine's chosen style bits are compared.
    EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & ~WS_VISIBLE, static_cast<LONG>(WINDOW_MODE_STYLE));
    EXPECT_EQ(GetDrawTarget(), -4);
    EXPECT_TRUE(PlatformIsScreenSaverSuppressed());
    // A second start while running returns 0 and keeps the same window.
    EXPECT_EQ(InitializeEngine(), 0);  // already started: nothing happens
    EXPECT_EQ(GetEngineWindowHandle(), window);

    // Shutdown restores the start-up directory.
    ASSERT_EQ(chdir("/"), 0);
    // Shutdown runs from "/" and must return to runDir_, the directory current at start-up.
    EXPECT_EQ(ShutdownEngine(), 0);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), runDir_);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(PlatformIsScreenSaverSuppressed());
    // Shutdown also releases the entry lock's resources.
    EXPECT_EQ(ApiLock.EventsCreatedFlag, 0);

    auto lines = LogLines();
    EXPECT_TRUE(InOrder(lines, kWindowModeStartLines));
    EXPECT_TRUE(InOrder(lines, kShutdownLines));
    auto memoryLine = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& line) { return line.rfind("メモリ総量:", 0) == 0; });
    EXPECT_NE(memoryLine, lines.end());
    // The leak dump is the last output.
    auto dump = std::find(lines.begin(), lines.end(), "Alloc memory dump");
    ASSERT_NE(dump, lines.end());
    // No window or COM line may follow the dump header.
    EXPECT_TRUE(std::none_of(dump, lines.end(), [](const std::string& line) {
        return line.find("ウインドウ") != std::string::npos || line.find("ＣＯＭ") != std::string::npos;
    }));
}

TEST_F(EngineLifecycleTest, FullScreenIsAPopupOfTheScreenModeWithTheCursorHidden) {
    // No ChangeWindowMode call, so the engine opens full screen.
    ASSERT_EQ(InitializeEngine(), 0);
    HWND window = GetEngineWindowHandle();
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & ~WS_VISIBLE, FULL_SCREEN_STYLE);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)), FULL_SCREEN_EX_STYLE);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    EXPECT_EQ(WindowSystem.CursorShown, 0);
    // The test reads CursorShown only after UpdateMenuAutoDisplay has run.
    SetMouseCursorVisible(1);  // a program may show it in full screen
    UpdateMenuAutoDisplay();
    EXPECT_EQ(WindowSystem.CursorShown, 1);
    ShutdownEngine();
    EXPECT_TRUE(InOrder(LogLines(),
                        {"フルスクリーンモード用のウインドウを作成します", "ウインドウの作成に成功しました",
                         "カーソルを不可視にしました", "ＩＭＥを無効にしました"}));
}

TEST_F(EngineLifecycleTest, TheEngineStartsAgainAfterShutdownInTheSameProcess) {
    ChangeWindowMode(1);
    ASSERT_EQ(InitializeEngine(), 0);
    ASSERT_EQ(ShutdownEngine(), 0);
    // The second start creates the lock's events again and recreates Log.txt, so each COM line
    // appears only once.
    ASSERT_EQ(InitializeEngine(), 0);
    EXPECT_EQ(ApiLock.EventsCreatedFlag, 1);
    EXPECT_NE(GetEngineWindowHandle(), nullptr);
    ASSERT_EQ(ShutdownEngine(), 0);
    auto lines = LogLines();  // recreated by the second start-up
    EXPECT_EQ(CountLines(lines, "ＣＯＭの初期化... 成功しました"), 1);
    EXPECT_EQ(CountLines(lines, "ＣＯＭを終了... 完了"), 1);
}

TEST_F(EngineLifecycleTest, ShutdownBeforeStartUpDoesNothing) {
    EXPECT_EQ(ShutdownEngine(), 0);
    EXPECT_EQ(ApiLock.EventsCreatedFlag, 0);
    // Shutdown before start-up returns 0, creates no lock events and no Log.txt.
    EXPECT_EQ(access("Log.txt", F_OK), -1);
}

TEST_F(EngineLifecycleTest, A24BitDesktopInWindowModeIsRefusedBeforeTheWindow) {
    PlatformSetDesktopOverride(1280, 1024, 24);
    ChangeWindowMode(1);
    // The start fails with -1 before any window exists, and the refusal is the log's only line.
    EXPECT_EQ(InitializeEngine(), -1);
    EXPECT_EQ(GetEngineWindowHandle(), nullptr);
    EXPECT_EQ(FindWindowA("M572046V", nullptr), nullptr);
    auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "ＭＯＲＶＥＬライブラリは２４ビットカラーモードに対応していません");
    // Once the override is cleared, the same process starts normally.
    PlatformSetDesktopOverride(0, 0, 0);
    EXPECT_EQ(InitializeEngine(), 0);
}

TEST_F(EngineLifecycleTest, ASecondInstanceIsRefusedAndTheRunningOnesLogStays) {
    // Another instance's window, as the engine would find it.
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "M572046V";
    ASSERT_NE(RegisterClassExA(&windowClass), 0);
    HWND other =
        CreateWindowExA(0, "M572046V", "Morvel", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    {
        std::ofstream log("Log.txt", std::ios::binary);
        log << "running instance\r\n";
    }
    // The start is refused and a quit request is set. The existing log is left byte for byte.
    EXPECT_EQ(InitializeEngine(), -1);
    EXPECT_EQ(GetQuitRequestFlag(), 1);
    EXPECT_EQ(ReadFile("Log.txt"), "running instance\r\n");
    // Removing the other window and its class lets a later start succeed.
    DestroyWindow(other);
    UnregisterClassA("M572046V", nullptr);
    EXPECT_EQ(InitializeEngine(), 0);
}

TEST_F(EngineLifecycleTest, AFailedComStartIsReportedAndALaterStartSucceeds) {
    PlatformSetCoInitializeFailure(true);
    EXPECT_EQ(InitializeEngine(), -1);
    EXPECT_TRUE(InOrder(LogLines(), {"ＣＯＭの初期化... ＣＯＭの初期化に失敗しました"}));
    PlatformSetCoInitializeFailure(false);
    EXPECT_EQ(InitializeEngine(), 0);
}

TEST_F(EngineLifecycleTest, AStartUpThatFailsLateEndsWhatItStarted) {
    ChangeWindowMode(1);
    // The test itself initialises COM and starts the graphics core, so the engine's own graphics
    // start fails after its window and COM steps. The expectations below check that both were
    // undone.
    ASSERT_GE(CoInitialize(nullptr), 0);               // the display object is made through COM
    ASSERT_EQ(StartDirectDrawOrSoftware(nullptr), 0);  // graphics busy: the start must fail
    EXPECT_EQ(InitializeEngine(), -1);
    EXPECT_EQ(GetEngineWindowHandle(), nullptr);
    EXPECT_EQ(FindWindowA("M572046V", nullptr), nullptr);
    EXPECT_EQ(EngineLife.ComStarted, 0);
    // Stopped in reverse order of starting, before the retry.
    StopDirectDraw();
    CoUninitialize();
    EXPECT_EQ(InitializeEngine(), 0);
    EXPECT_NE(GetEngineWindowHandle(), nullptr);
}

TEST_F(EngineLifecycleTest, ACloseRequestEndsMessageProcessing) {
    ChangeWindowMode(1);
    ASSERT_EQ(InitializeEngine(), 0);
    // With no close request pending, processing returns 0.
    EXPECT_EQ(ProcessEngineMessages(), 0);
    PostMessageA(GetEngineWindowHandle(), WM_CLOSE, 0, 0);
    // After WM_CLOSE, processing returns -1 and keeps doing so on later calls. The closing lines
    // are logged before ShutdownEngine; the COM end line only after it.
    EXPECT_EQ(ProcessEngineMessages(), -1);
    EXPECT_EQ(ProcessEngineMessages(), -1);
    EXPECT_TRUE(
        InOrder(LogLines(), {"ウインドウを閉じようとしています", "ウインドウが破棄されようとしています",
                             "ソフトを終了する準備が整いました"}));
    EXPECT_EQ(ShutdownEngine(), 0);
    EXPECT_TRUE(InOrder(LogLines(), {"ソフトを終了する準備が整いました", "ＣＯＭを終了... 完了"}));
}

TEST_F(EngineLifecycleTest, ChangeWindowModeSwitchesTheRunningWindow) {
    // Asking for the mode that is already current returns 0 without doing anything.
    EXPECT_EQ(ChangeWindowMode(0), 0);  // the current mode: nothing to do
    ChangeWindowMode(1);
    ASSERT_EQ(InitializeEngine(), 0);
    HWND window = GetEngineWindowHandle();
    // While running, each switch changes the same window's styles, and the client area stays 640 x
    // 480.
    EXPECT_EQ(ChangeWindowMode(0), 0);
    EXPECT_EQ(IsWindowMode(), 0);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)), FULL_SCREEN_EX_STYLE);
    EXPECT_EQ(ChangeWindowMode(1), 0);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    EXPECT_TRUE(InOrder(LogLines(), {"ChangeWindowMode実行 ", "ウインドウモードフラグが倒されました",
                                     "ウインドウスタイルをフルスクリーンモード用に変更します... 完了",
                                     "ChangeWindowMode実行 ", "ウインドウモードフラグが立てられました",
                                     "ウインドウスタイルをウインドウモード用に変更します... 完了"}));
}

TEST_F(EngineLifecycleTest, TheFatalExitLogsShutsDownAndEndsWithMinusOne) {
    ChangeWindowMode(1);
    // The death test runs in a child process. An exit status of -1 shows up as 255. A failed start
    // exits with 1 instead, which fails the expectation.
    EXPECT_EXIT(
        {
            if (InitializeEngine() != 0) std::exit(1);
            ExitWithFatalErrorFormat("描画先を失いました code:%d", 7);
        },
        ::testing::ExitedWithCode(255), "");
    // The child wrote Log.txt in the shared working directory. The fatal message comes first, with
    // its %d filled in as 7, followed by the full shutdown and the dump.
    auto lines = LogLines();
    EXPECT_TRUE(InOrder(lines, {"描画先を失いました code:7", "ウインドウを閉じようとしています",
                                "ＣＯＭを終了... 完了", "", "Alloc memory dump"}));
}

}  // namespace
