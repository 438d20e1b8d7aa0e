// Setting the display mode for window mode or full screen, through
// DirectDraw in hardware mode and through the display settings in GDI
// output, and giving the desktop its mode back.
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "graphics/screen/shell_link.h"
#include "platform/window/gdi_basic.h"
#include "system/services/log.h"
#include "system/services/log_indent.h"

namespace {

// Multiplies bits per pixel by the plane count of a screen device context, which is released
// before returning. For example, 32 bits on one plane gives 32.
int DesktopColorBits() {
    HDC screen = GetDC(nullptr);
    int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    ReleaseDC(nullptr, screen);
    return bits;
}

// Besides success, accepts the three DirectDraw errors that report the window already holds the
// exclusive level or is already bound or subclassed, so that full screen can still go on.
bool AcceptsExclusiveLevel(HRESULT result) {
    return SUCCEEDED(result) || result == DDERR_EXCLUSIVEMODEALREADYSET || result == DDERR_HWNDALREADYSET ||
           result == DDERR_HWNDSUBCLASSED;
}

// Always names width, height and depth, but names the frequency only when rate is non-zero. A rate
// of 0 leaves DM_DISPLAYFREQUENCY unset, so the system picks the rate itself.
LONG ChangeDisplaySettingsTo(int width, int height, int bits, int rate, DWORD flags) {
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    mode.dmBitsPerPel = static_cast<DWORD>(bits);
    mode.dmPelsWidth = static_cast<DWORD>(width);
    mode.dmPelsHeight = static_cast<DWORD>(height);
    if (rate != 0) {
        mode.dmFields |= DM_DISPLAYFREQUENCY;
        mode.dmDisplayFrequency = static_cast<DWORD>(rate);
    }
    return ChangeDisplaySettingsA(&mode, flags);
}

}  // namespace

// Sets window or full-screen mode and reports the depth and cooperative flags through the two
// optional out pointers, either of which may be null. *changed must be non-null: it reads 1 after
// a full-screen switch and is used to leave full screen first. Returns 0 on success and -1 for a
// 24-bit depth or a mode that cannot be set. A desktop that is too small, or a cooperative level
// that fails, ends the program.
int ApplyDisplayMode(IDirectDraw7* directDraw, int desktopWidth, int desktopHeight, int width, int height,
                     int colorBits, int* outColorBits, int* outCooperativeFlags, int windowMode, int* changed,
                     HWND window) {
    // GDI output has no DirectDraw object, so every DirectDraw call below is made only when
    // hardware is true.
    const bool hardware = !Screen.GdiOutputMode;
    WriteLogFormat("画面モードの変更処理を開始します %u x %u  %u bit ", width, height, colorBits);
    LogIndentScope indent;
    if (windowMode) {
        WriteLog("ウインドウモードにします\n");
        // The window must fit on the desktop. For example, a 1280x1024 window on a 1024x768
        // desktop ends the program here.
        if (width > desktopWidth || height > desktopHeight) {
            indent.Close();
            GraphicsFatalExit("デスクトップ画面のサイズが足りません、ソフトを終了します");
        }
        // Leaving full screen comes before the window-mode cooperative level is set, so that the
        // desktop gets its own mode back first.
        if (*changed == 1) {
            WriteLog("フルスクリーンモードから抜けます\n");
            if (hardware)
                directDraw->RestoreDisplayMode();
            else
                ChangeDisplaySettingsA(nullptr, 0);
            *changed = 0;
        }
        const int desktopBits = DesktopColorBits();
        // A 24-bit desktop returns -1 here. By this point *changed has already been cleared, and
        // neither the depth nor the cooperative level has been set.
        if (desktopBits == 24) return -1;
        if (outColorBits) *outColorBits = desktopBits;
        if (hardware && FAILED(directDraw->SetCooperativeLevel(window, DDSCL_NORMAL))) {
            indent.Close();
            GraphicsFatalExit("DirectDrawの協調レベルの設定に失敗しました、ソフトを終了します");
        }
        if (outCooperativeFlags) *outCooperativeFlags = DDSCL_NORMAL;
        // Window mode ends at the same indent as full screen.
        indent.Close();
        WriteLog("画面モードの変更は正常に終了しました \n");
        return 0;
    }
    // A 24-bit request is refused before any change, so the current mode and *changed stay as they
    // were.
    if (colorBits == 24) return -1;
    WriteLog("画面解像度を変更します... ");
    if (hardware) {
        // The exclusive level is required before SetDisplayMode can change the resolution.
        if (!AcceptsExclusiveLevel(
                directDraw->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN))) {
            indent.Close();
            GraphicsFatalExit("DirectDrawの協調レベルの設定に失敗しました、ソフトを終了します");
        }
        if (outCooperativeFlags) *outCooperativeFlags = DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN;
    }
    bool set;
    if (hardware) {
        set = SUCCEEDED(directDraw->SetDisplayMode(static_cast<DWORD>(width), static_cast<DWORD>(height),
                                                   static_cast<DWORD>(colorBits),
                                                   static_cast<DWORD>(Screen.RefreshRate), 0));
        // If the requested refresh rate is refused, Screen.RefreshRate is cleared and the mode is
        // tried again at the default rate. For example, 75 Hz refused leads to a retry at 0, and
        // later calls also ask for 0.
        if (!set) {
            Screen.RefreshRate = 0;
            set = SUCCEEDED(directDraw->SetDisplayMode(static_cast<DWORD>(width), static_cast<DWORD>(height),
                                                       static_cast<DWORD>(colorBits), 0, 0));
        }
    } else {
        set = ChangeDisplaySettingsTo(width, height, colorBits, Screen.RefreshRate, CDS_FULLSCREEN) ==
              DISP_CHANGE_SUCCESSFUL;
        if (!set) {
            Screen.RefreshRate = 0;
            set = ChangeDisplaySettingsTo(width, height, colorBits, 0, 0) == DISP_CHANGE_SUCCESSFUL;
        }
    }
    // When both tries fail, *changed and the depth output stay untouched, and the log indent is
    // closed by the scope's end. The cooperative flags may already report the exclusive level.
    if (!set) {
        WriteLog("画面モードの変更に失敗しました\n");
        return -1;
    }
    if (outColorBits) *outColorBits = colorBits;
    *changed = 1;
    WriteLog("成功しました\n");
    indent.Close();
    WriteLog("画面モードの変更は正常に終了しました \n");
    return 0;
}

// Applies the width, height and depth stored in Screen to the shell's window, taking the desktop
// size from the shell. The result of ApplyDisplayMode is dropped, so this always returns 0. No
// depth output is asked for, so Screen.ScreenColorBits is left unchanged.
int ApplyScreenDisplayMode() {
    int desktopWidth = 0, desktopHeight = 0;
    ShellLink().DesktopInfo(&desktopWidth, &desktopHeight, nullptr);
    ApplyDisplayMode(Screen.DirectDraw, desktopWidth, desktopHeight, Screen.ScreenWidth, Screen.ScreenHeight,
                     Screen.ScreenColorBits, nullptr, &Screen.CooperativeFlags, ShellLink().IsWindowMode(),
                     &Screen.DisplayModeChanged, Screen.DirectDrawWindow);
    return 0;
}

// GDI output always resets the display settings. In DirectDraw mode the level and mode are
// restored only while the exclusive flag is held. Returns -1 only when DirectDraw mode has no
// object.
int RestoreDesktopDisplayMode() {
    if (Screen.GdiOutputMode) {
        ChangeDisplaySettingsA(nullptr, 0);
        WriteLog("画面モードを元に戻す処理は正常に終了しました\n");
        return 0;
    }
    if (!Screen.DirectDraw) return -1;
    if (Screen.CooperativeFlags & DDSCL_EXCLUSIVE) {
        Screen.DirectDraw->SetCooperativeLevel(Screen.DirectDrawWindow, DDSCL_NORMAL);
        Screen.DirectDraw->RestoreDisplayMode();
    }
    // The success line is logged only when a full-screen change was recorded, and the flag is
    // cleared so that a second call does nothing more.
    if (Screen.DisplayModeChanged) {
        Screen.DisplayModeChanged = 0;
        WriteLog("画面モードを元に戻す処理は正常に終了しました\n");
    }
    return 0;
}

int RestoreScreenDisplayMode() {
    // Does nothing in window mode, or unless a full-screen change is recorded as exactly 1. Unlike
    // RestoreDesktopDisplayMode, it drops to the normal level without checking the exclusive flag,
    // and it clears the flag even without a DirectDraw object.
    if (ShellLink().IsWindowMode() || Screen.DisplayModeChanged != 1) return 0;
    if (Screen.GdiOutputMode) {
        ChangeDisplaySettingsA(nullptr, 0);
        return 0;
    }
    if (Screen.DirectDraw) {
        Screen.DirectDraw->SetCooperativeLevel(Screen.DirectDrawWindow, DDSCL_NORMAL);
        Screen.DirectDraw->RestoreDisplayMode();
    }
    Screen.DisplayModeChanged = 0;
    return 0;
}
