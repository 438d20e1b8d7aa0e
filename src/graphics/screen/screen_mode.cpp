// Every change of screen size, depth, refresh rate, window mode or rendering
// mode: graphics are torn down to the DirectDraw object, the display mode is
// set with its chain of fall-backs, and surfaces, Direct3D and graph
// management are built again.
#include "font/font.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_log.h"
#include "graphics/screen/screen_state.h"
#include "graphics/screen/screen_timing.h"
#include "graphics/screen/shell_link.h"
#include "platform/window/gdi_basic.h"
#include "system/services/clock.h"
#include "system/services/log.h"
#include "system/services/log_indent.h"
#include "system/services/sysinfo.h"

namespace {

struct Mode {
    int width, height, bits, rate;
    bool operator==(const Mode&) const = default;
};
constexpr Mode kDefaultMode = {DEFAULT_SCREEN_WIDTH, DEFAULT_SCREEN_HEIGHT, DEFAULT_SCREEN_COLOR_BITS, 0};

// The mode a call asks for: -1 keeps the value of `previous`.
Mode AskedMode(const Mode& previous, int width, int height, int bits, int rate) {
    return Mode{width == -1 ? previous.width : width, height == -1 ? previous.height : height,
                bits == -1 ? previous.bits : bits, rate == -1 ? previous.rate : rate};
}

Mode CurrentMode() {
    return Mode{Screen.ScreenWidth, Screen.ScreenHeight, Screen.ScreenColorBits, Screen.RefreshRate};
}

void StoreMode(const Mode& mode) {
    Screen.ScreenWidth = mode.width;
    Screen.ScreenHeight = mode.height;
    Screen.ScreenColorBits = mode.bits;
    Screen.RefreshRate = mode.rate;
}

// Two changes within two seconds of each other are 2,060 ms apart.
void PaceModeChanges() {
    const int now = GetNowMilliseconds();
    const int since = now - Screen.LastModeChangeTime;
    if (Screen.LastModeChangeTime != 0 && since >= 0 && since < 2000)
        GraphicsSleep(static_cast<DWORD>(2060 - since));
    else
        GraphicsSleep(60);
    Screen.LastModeChangeTime = GetNowMilliseconds();
}

bool SetDirectDrawMode(const Mode& mode) {
    return SUCCEEDED(
        Screen.DirectDraw->SetDisplayMode(static_cast<DWORD>(mode.width), static_cast<DWORD>(mode.height),
                                          static_cast<DWORD>(mode.bits), static_cast<DWORD>(mode.rate), 0));
}

bool SetGdiMode(const Mode& mode, DWORD flags) {
    DEVMODEA request{};
    request.dmSize = sizeof request;
    request.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    request.dmBitsPerPel = static_cast<DWORD>(mode.bits);
    request.dmPelsWidth = static_cast<DWORD>(mode.width);
    request.dmPelsHeight = static_cast<DWORD>(mode.height);
    if (mode.rate != 0) {
        request.dmFields |= DM_DISPLAYFREQUENCY;
        request.dmDisplayFrequency = static_cast<DWORD>(mode.rate);
    }
    return ChangeDisplaySettingsA(&request, flags) == DISP_CHANGE_SUCCESSFUL;
}

// The full-screen fall-backs after start-up: the mode asked for, the same
// without its rate, the previous mode, the default mode. Returns -2 when only
// the last worked; no mode at all is fatal.
int SetFullScreenMode(const Mode& asked, const Mode& previous, bool hardware) {
    WriteLog("画面解像度を変更します... ");
    const Mode tries[4] = {asked, Mode{asked.width, asked.height, asked.bits, 0}, previous, kDefaultMode};
    for (int i = 0; i < 4; ++i) {
        Mode mode = tries[i];
        // Hardware mode tries the previous mode without a rate; the display
        // settings take its rate.
        if (i == 2 && hardware) mode.rate = 0;
        StoreMode(i == 2 ? previous : tries[i]);
        bool set = hardware ? SetDirectDrawMode(mode) : SetGdiMode(mode, i == 0 ? CDS_FULLSCREEN : 0);
        if (!set) continue;
        WriteLog("成功しました\n");
        Screen.DisplayModeChanged = 1;
        return i == 3 ? -2 : 0;
    }
    DecreaseLogIndent();  // the change's level: the fatal line stands outside it
    GraphicsFatalExit("予期せぬ画面モード変更不能現象が起きました2\n");
}

// A change after start-up in hardware mode: a new DirectDraw object at the
// new cooperative level, then the display mode. -1 when no object can be
// made.
int ChangeDirectDrawMode(const Mode& asked, const Mode& previous, uint32_t* keptTransparent) {
    *keptTransparent = GetDrawState().TransparentColor;
    DeleteAllSurfaces2D();
    WriteLog("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放します\n");
    Screen.CooperativeFlags = DDSCL_NORMAL;
    Screen.DirectDraw->SetCooperativeLevel(Screen.DirectDrawWindow, DDSCL_NORMAL);
    ReleaseObject(Screen.DirectDraw);
    WriteLog("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました\n");
    if (CreateDirectDrawObject(&Screen.DirectDraw) != 0) {
        Screen.DirectDraw = nullptr;
        return -1;
    }
    if (ShellLink().IsWindowMode()) {
        Screen.CooperativeFlags = DDSCL_NORMAL;
        Screen.DirectDraw->SetCooperativeLevel(Screen.DirectDrawWindow, DDSCL_NORMAL);
    } else {
        Screen.CooperativeFlags = DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN;
        HRESULT result = Screen.DirectDraw->SetCooperativeLevel(Screen.DirectDrawWindow,
                                                                DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
        if (FAILED(result) && result != DDERR_EXCLUSIVEMODEALREADYSET && result != DDERR_HWNDALREADYSET &&
            result != DDERR_HWNDSUBCLASSED) {
            DecreaseLogIndent();  // the change's level: the fatal line stands outside it
            GraphicsFatalExit("DirectDrawの協調レベルの設定に失敗しました、ソフトを終了します");
        }
    }
    Screen.DisplayModeChanged = 0;
    if (ShellLink().IsWindowMode()) return 0;
    return SetFullScreenMode(asked, previous, true);
}

int ChangeGdiMode(const Mode& asked, const Mode& previous, uint32_t* keptTransparent) {
    *keptTransparent = GetDrawState().TransparentColor;
    DeleteAllSurfaces2D();
    Screen.DisplayModeChanged = 0;
    if (ShellLink().IsWindowMode()) {
        ChangeDisplaySettingsA(nullptr, 0);
        return 0;
    }
    return SetFullScreenMode(asked, previous, false);
}

// The first mode, from graphics start: the mode asked for, else the previous
// one, else the default mode; nothing at all is fatal.
int SetFirstMode(const Mode& previous) {
    const GraphicsShellLink& link = ShellLink();
    const int windowMode = link.IsWindowMode();
    if (!windowMode) link.ApplyWindowStyle();
    int desktopWidth = 0, desktopHeight = 0, desktopBits = 0;
    link.DesktopInfo(&desktopWidth, &desktopHeight, &desktopBits);
    FillUnsetScreenMode();
    auto apply = [&] {
        return ApplyDisplayMode(Screen.DirectDraw, desktopWidth, desktopHeight, Screen.ScreenWidth,
                                Screen.ScreenHeight, Screen.ScreenColorBits, &Screen.ScreenColorBits,
                                &Screen.CooperativeFlags, windowMode, &Screen.DisplayModeChanged,
                                Screen.DirectDrawWindow);
    };
    const Mode asked = CurrentMode();
    if (apply() != -1) return 0;
    StoreMode(previous);
    if (!windowMode) link.ApplyWindowStyle();
    const bool previousIsAsked = previous == Mode{asked.width, asked.height, asked.bits, 0};
    if (!previousIsAsked && apply() == 0) return -1;
    StoreMode(kDefaultMode);
    if (windowMode) link.ApplyWindowStyle();
    if (apply() != 0) GraphicsFatalExit("予期せぬ画面モード変更不能現象が起きました\n");
    return -2;
}

void ReadRefreshRateFromDisplay() {
    Screen.RefreshHz = -1;
    if (GetWindowsVersionCode() < WINDOWS_VERSION_NT31) return;
    HWND window = ShellLink().WindowHandle();
    HDC dc = GetDC(window);
    int rate = dc ? GetDeviceCaps(dc, VREFRESH) : 0;
    ReleaseDC(window, dc);
    if (rate >= 60) Screen.RefreshHz = rate;
}

}  // namespace

int ChangeScreenMode(int width, int height, int colorBits, int force, int refreshRate) {
    uint32_t keptTransparent = 0;
    const bool started = Screen.DirectDrawStarted != 0;
    if (started) keptTransparent = GetDrawState().TransparentColor;
    const Mode previous = CurrentMode();
    const Mode asked = AskedMode(previous, width, height, colorBits, refreshRate);
    if (!force && asked == previous) return 0;
    WriteLog("画面モード変更処理を開始します\n");
    LogIndentScope indent;
    // The standard font's face, size and thickness carry over the change.
    char fontFace[256] = {};
    int fontSize = -1, fontThickness = -1;
    const bool keepFont =
        GetFontHandleInfo(fontFace, &fontSize, &fontThickness, GetStandardFontHandle()) == 0;
    StoreMode(asked);
    const GraphicsShellLink& link = ShellLink();
    const bool hardware = !Screen.GdiOutputMode;
    if (!link.IsStartupBegunOrDone()) {
        // Before start-up the mode is only recorded for it.
        return 0;
    }
    if (hardware && !Screen.DirectDraw) {
        // Nothing can be changed without the display object.
        StoreMode(previous);
        return -1;
    }
    Screen.GdiPresentActive = -1;
    PaceModeChanges();

    DeleteAllGraphHandles(0);
    TerminateGraphManager();
    G_D3D_Terminate();
    ReleaseObject(Screen.ScreenPalette);
    ReleaseMainSurfaces();

    int result = 0;
    if (started && hardware) {
        result = ChangeDirectDrawMode(asked, previous, &keptTransparent);
        if (!Screen.DirectDraw) return -1;
    } else if (started) {
        result = ChangeGdiMode(asked, previous, &keptTransparent);
    } else {
        result = SetFirstMode(previous);
    }

    ReadScreenColorFormat();
    if (link.IsWindowMode() || Screen.GdiOutputMode) link.ApplyWindowStyle();
    if (CreateMainSurfaces() < 0) {
        indent.Close();
        WriteLog("DirectDrawSurface の初期化に失敗しました\n");
        return -1;
    }
    if (hardware && !Screen.SoftwareRenderRequest && !Screen.SoftwareDrawMode && G_D3D_Initialize() != 0) {
        indent.Close();
        ReleaseMainSurfaces();
        return -1;
    }
    InitializeGraphManager();
    if (keepFont) SetStandardFontSizeAndThickness(fontFace, fontSize, fontThickness);
    InitScreenLog();
    CreateScreenPalette();
    if (hardware) MeasureBlitTiming();
    ReadRefreshRateFromDisplay();
    Screen.FrameTimeMs = -1;
    if (hardware) {
        MeasureFrameTiming();
    } else {
        Screen.RefreshHz = 60;
        Screen.MinVBlankIntervalMs = -1;
    }
    if (started) GetDrawState().TransparentColor = keptTransparent;
    indent.Close();
    WriteLog("画面モード変更処理は正常に終了しました\n");
    link.ProcessMessages();
    ResetFlipCounter();
    return result;
}

int SetScreenMode(int width, int height, int colorBits, int refreshRate) {
    const Mode previous = CurrentMode();
    const Mode asked = AskedMode(previous, width, height, colorBits, refreshRate);
    // Arguments are checked before anything is deleted.
    if (asked.width <= 0 || asked.height <= 0 || (asked.bits != 8 && asked.bits != 16 && asked.bits != 32))
        return -1;
    DeleteAllGraphHandles(0);
    Screen.SurfaceColorBits = asked.bits;
    if (ChangeScreenMode(asked.width, asked.height, asked.bits, 0, asked.rate) == -1) return -1;
    const Mode now = CurrentMode();
    if (now == asked) return 0;
    if (now == previous) return -1;
    return now == kDefaultMode ? -2 : -1;
}

int SetUseHardwareRendering(int flag) {
    if (Screen.GdiOutputMode) flag = 0;
    if (flag == 0) {
        SetUseDirect3DForGraphs(0);
        SetVideoMemGraphCreateFlag(0);
        Screen.GdiOutputMode = 1;
    }
    Screen.SoftwareDrawMode = flag == 0 ? 1 : 0;
    if (Screen.DirectDraw) {
        const int target = GetDrawTarget();
        DeleteAllGraphHandles(0);
        ChangeScreenMode(-1, -1, -1, 1, -1);
        if (target == MORVEL_SCREEN_FRONT || target == MORVEL_SCREEN_BACK) SelectDrawTarget(target);
    }
    return 0;
}
