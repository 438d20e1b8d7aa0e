// Start-up visits every subsystem in a fixed order (the log before anything
// logs, COM before the window, the window before input, sound and graphics);
// shutdown ends them in its own order and dumps the leaks last.
//
// Two rules keep a failed start harmless: a second instance is refused
// before the log is recreated, so it cannot wipe the running instance's log;
// and a start-up that fails after starting some subsystems ends them again,
// so that a later start in the same process can succeed.
#include "system/shell/engine_lifecycle.h"

#include <cstdarg>
#include <cstring>

#include "file/archive_access.h"
#include "file/file_access.h"
#include "font/font.h"
#include "graphics/draw2d/draw_state.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_log.h"
#include "image/graph_image.h"
#include "input/input.h"
#include "movie/movie.h"
#include "network/network.h"
#include "platform/kernel/objbase.h"
#include "platform/window/gdi_basic.h"
#include "sound/sound.h"
#include "system/services/clock.h"
#include "system/services/log.h"
#include "system/services/math.h"
#include "system/services/memory.h"
#include "system/services/run_state.h"
#include "system/services/sysinfo.h"
#include "system/shell/api_lock.h"
#include "system/shell/char_input.h"
#include "system/shell/graphics_link.h"
#include "system/shell/main_window.h"
#include "system/shell/message_pump.h"
#include "system/shell/window_state.h"

namespace {

constexpr const char* kSecondInstanceText = "二重起動されています、ソフトを終了します\n";

// What a start-up has started so far, so that a failure can end it again.
struct StartedSteps {
    bool com = false;
    bool window = false;
    bool input = false;
    bool sound = false;
};

void UndoStartup(const StartedSteps& started) {
    if (started.sound) ShutdownSoundSystem();
    if (started.input) ShutdownInput();
    if (started.window) CloseMainWindow();
    if (started.com && EngineLife.ComStarted) {
        CoUninitialize();
        EngineLife.ComStarted = 0;
    }
}

int FailStartup(const StartedSteps& started) {
    UndoStartup(started);
    SetEngineInitialising(0);
    return -1;
}

// Creates, draws and deletes graphs once so that the first frame does not
// pay for what the drawing paths set up on first use. Results are ignored.
void WarmUpDraws() {
    SetDrawableGraphCreateFlag(1);
    int graph = MakeEmptyGraph(256, 256, 0);
    SetDrawableGraphCreateFlag(0);
    SelectDrawTarget(graph);
    SelectDrawTarget(MORVEL_SCREEN_FRONT);
    DeleteGraphHandle(graph, 0);
    SelectDrawTarget(MORVEL_SCREEN_BACK);

    GraphImage image{};
    CreateRgb24GraphImage(256, 256, &image);
    FillGraphImage(&image, 0, 0, 0, 0);
    int black = CreateSingleGraphFromGraphImage(&image);
    DisposeGraphImage(&image);
    SetDrawBlendState(MORVEL_BLEND_SUB, 128);
    DrawGraphAt(0, 0, black, 1);
    SetDrawBlendState(MORVEL_BLEND_NONE, 0);
    SelectDrawTarget(MORVEL_SCREEN_FRONT);
    DrawGraphAt(0, 0, black, 1);
    DeleteGraphHandle(black, 0);

    image = GraphImage{};
    CreateRgb24GraphImage(256, 256, &image);
    FillGraphImage(&image, 0, 0, 0, 0);
    int stretched = CreateSingleGraphFromGraphImage(&image);
    DrawGraphStretched(0, 0, 640, 480, stretched, 1);
    DeleteGraphHandle(stretched, 0);
    DisposeGraphImage(&image);
}

}  // namespace

int InitCOM() {
    if (EngineLife.ComStarted) return -1;
    WriteLog("ＣＯＭの初期化... ");
    if (CoInitialize(nullptr) < 0) return WriteLog("ＣＯＭの初期化に失敗しました\n");
    WriteLog("成功しました\n");
    EngineLife.ComStarted = 1;
    return 0;
}

int InitializeEngineNoLock() {
    EngineLifeState& life = EngineLife;
    if (IsEngineInitialised()) return 0;
    InstallGraphicsShellLink();
    SetEngineInitialising(1);
    SetScreenSizeQuery(GetScreenSize);
    if (GetSoftwareRenderRequest() == 1) SetUseHardwareRendering(0);
    BuildYuvToRgbTables();

    InitializeArchiveTables();
    SetFileAccessFunctions(nullptr);
    // Whatever its length: Log.txt is written there and shutdown returns there.
    FileAccessGetFullDirectory(life.StartupDirectory);

    // A second instance must not recreate (and so wipe) the running one's log.
    if (FindWindowA(ChooseWindowClassName(), nullptr)) {
        PlatformReportError(kSecondInstanceText);
        WindowSystem.Quit = 1;
        SetEngineInitialising(0);
        return -1;
    }
    SetLogDirectory(life.StartupDirectory);
    InitLogFile();

    if ((GetDesktopColorBits() == 24 && life.WindowMode) || GetScreenColorBits() == 24) {
        WriteLog("ＭＯＲＶＥＬライブラリは２４ビットカラーモードに対応していません\n");
        SetEngineInitialising(0);
        return -1;
    }

    SetupPerformanceCounter();
    OutputSystemInfo();
    if (GetWindowsVersionCode() == 0x108) SetUseTempPrimary(1);
    InstallStreamFunctions();
    SetGraphRestoreCallback(nullptr);

    StartedSteps started;
    if (InitCOM() == -1) return FailStartup(started);
    started.com = true;
    int windowResult = CreateMainWindow();
    started.window = WindowSystem.MainWindow != nullptr;
    if (windowResult == -1) return FailStartup(started);
    HttpHandleTable = HttpHandleTableBlock{};
    BindInputToEngine();
    if (StartupInput() == -1) return FailStartup(started);
    started.input = true;
    BindSoundToEngine();
    StartupSoundSystem();
    started.sound = true;
    if (StartDirectDrawOrSoftware(WindowSystem.MainWindow) < 0) return FailStartup(started);
    InitCharCodeBuffer();
    SetEngineInitialised(1);
    SetVerticalBlankWaitFlag(1);
    if (!life.WindowMode) ForceForegroundWindow(WindowSystem.MainWindow, 1);
    if (GetDirectDrawObject() && WindowSystem.MainWindow) InitScreenLog();
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    SelectDrawTarget(MORVEL_SCREEN_FRONT);
    WarmUpDraws();
    SetEngineInitialising(0);
    return 0;
}

int ShutdownEngineNoLock() {
    EngineLifeState& life = EngineLife;
    if (!IsEngineInitialised()) return 0;
    life.Ending = 1;
    int screenLogFont = TerminateScreenLog();
    if (screenLogFont != -1) DeleteFontHandle(screenLogFont);
    DeleteAllHttpHandles();
    TerminateNetWork();
    StopCurrentMusic();
    StopDirectDraw();
    ShutdownInput();
    ShutdownSoundSystem();
    CloseMainWindow();
    if (life.ComStarted) {
        CoUninitialize();
        WriteLog("ＣＯＭを終了... 完了\n");
        life.ComStarted = 0;
    }
    DeleteAllGraphImageHandles();
    SetEngineInitialised(0);
    // The window is gone by now; the pump only finishes what is queued.
    while (WindowSystem.MainWindow && ProcessEngineMessagesNoLock() == 0 && !WindowSystem.Quit) {}
    if (life.StartupDirectory[0]) FileAccessSetDirectory(life.StartupDirectory);
    EndArchiveUse();
    DumpMemoryAllocations();
    return 0;
}

void ExitWithFatalError(const char* message) {
    WriteLog(message);
    WriteLog("\n");
    ShutdownEngineNoLock();
    ReleaseApiLockResources();
    ExitProcess(static_cast<UINT>(-1));
}

void ExitWithFatalErrorFormat(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    FormatStringV(text, sizeof text, format, arguments);
    va_end(arguments);
    ExitWithFatalError(text);
}
