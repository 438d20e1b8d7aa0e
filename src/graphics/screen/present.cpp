// Showing what was drawn: the present (flip, window copy or GDI transfer),
// the repaint of the window, the software front screen's rectangle copies,
// the vertical-blank waits and their pacing, the temporary primary, and the
// 2D side of draw-target selection.
#include <cstring>

#include "graphics/graph/image_dib.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "graphics/screen/screen_timing.h"
#include "graphics/screen/shell_link.h"
#include "platform/window/gdi_basic.h"
#include "system/services/clock.h"
#include "system/services/log.h"
#include "system/services/math.h"
#include "system/services/sysinfo.h"

namespace {

int WindowMode() { return ShellLink().IsWindowMode(); }
// True when a GDI present is requested with exactly 1 or a menu is attached. Either case needs a
// copy rather than a flip.
bool GdiOrMenu() { return Screen.GdiPresentRequest == 1 || ShellLink().IsMenuAttached(); }
// Vertical-blank waits are on unless the draw state's NoVSync is set.
bool WaitOn() { return GetDrawState().NoVSync == 0; }

// The on-screen log is drawn over the picture before each present while it
// is active, on the whole screen in the plain blend.
void DrawScreenLogIfActive() {
    // The caller's draw area, blend and brightness are saved and put back afterwards, so drawing
    // the log leaves the 2D state unchanged.
    if (!GetScreenLogActiveFlag()) return;
    DrawState& state = GetDrawState();
    const RECT area = state.DrawArea;
    const int mode = state.BlendMode, param = state.BlendParam;
    const uint32_t bright = state.DrawBright;
    SetDrawAreaRect(0, 0, ScreenWidthOrDefault(), ScreenHeightOrDefault());
    SetDrawBlendState(MORVEL_BLEND_NONE, 0);
    SetDrawBrightnessRGB(255, 255, 255);
    DrawScreenLog();
    SetDrawAreaRect(area.left, area.top, area.right, area.bottom);
    SetDrawBlendState(mode, param);
    SetDrawBrightnessPacked(bright);
}

// Copies the back image into the window's device context. Returns 0 without drawing when the image
// cannot be described as a DIB. A full-size destination is copied unscaled, and any other size is
// stretched from the whole picture. For example, 640x480 at scale 2 becomes 1280x960. Only the
// destination's size is used, so drawing starts at the client origin.
int PresentSoftwareScreen(const RECT& source, const RECT& dest, const RECT* repaint) {
    BitfieldsInfo info;
    if (!DescribeImageAsDib(Screen.BackImage, &info)) return 0;
    if (WaitOn()) WaitVerticalBlankPaced();
    const int w = ScreenWidthOrDefault(), h = ScreenHeightOrDefault();
    HWND window = ShellLink().WindowHandle();
    if (HDC dc = GetDC(window)) {
        const int destWidth = dest.right - dest.left, destHeight = dest.bottom - dest.top;
        if (repaint) {
            // A repaint brings back its own rectangle only.
            const int sw = source.right - source.left, sh = source.bottom - source.top;
            // The source top is h - source.bottom because GDI counts DIB rows from the bottom. For
            // example, with h=480 and source rows 100 to 200, the copy starts at row 280.
            StretchDIBits(dc, repaint->left, repaint->top, repaint->right - repaint->left,
                          repaint->bottom - repaint->top, source.left, h - source.bottom, sw, sh,
                          Screen.BackImage.Pixels, AsBitmapInfo(info), DIB_RGB_COLORS, SRCCOPY);
        } else if (destWidth == w && destHeight == h) {
            SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(w), static_cast<DWORD>(h), 0, 0, 0,
                              static_cast<UINT>(h), Screen.BackImage.Pixels, AsBitmapInfo(info),
                              DIB_RGB_COLORS);
        } else {
            StretchDIBits(dc, 0, 0, destWidth, destHeight, 0, 0, w, h, Screen.BackImage.Pixels,
                          AsBitmapInfo(info), DIB_RGB_COLORS, SRCCOPY);
        }
        ReleaseDC(window, dc);
    }
    // The flag is set and the flip is counted even when GetDC fails.
    Screen.FrontScreenStale = 1;
    IncrementFlipCounter();
    return 0;
}

// The 3D scene is ended first so that everything queued has reached the back surface before it is
// copied. Window mode blits the source rectangle scaled into the client's desktop rectangle. With
// GDI or a menu on Vista, the copy is made without a wait and then FlipToGDISurface is called.
// Otherwise full screen copies unscaled with BltFast at 0,0.
int PresentDirectDrawScreen(RECT source, RECT dest) {
    G_D3D_FlushAndEndScene();
    IDirectDrawSurface7* primary = Screen.PrimarySurface;
    IDirectDrawSurface7* back = Screen.BackSurface;
    if (!primary || !back) return 0;
    if (WindowMode()) {
        if (WaitOn()) WaitVerticalBlankPaced();
        primary->Blt(&dest, back, &source, DDBLT_WAIT, nullptr);
    } else if (GdiOrMenu() && GetWindowsVersionCode() == WINDOWS_VERSION_VISTA) {
        primary->Blt(nullptr, back, &source, DDBLT_WAIT, nullptr);
        if (Screen.DirectDraw) Screen.DirectDraw->FlipToGDISurface();
    } else if (GdiOrMenu()) {
        if (WaitOn()) WaitVerticalBlankPaced();
        primary->Blt(nullptr, back, &source, DDBLT_WAIT, nullptr);
    } else {
        // A repaint in full screen copies the back screen onto the primary
        // on every system.
        if (WaitOn()) WaitVerticalBlankPaced();
        primary->BltFast(0, 0, back, &source, DDBLTFAST_WAIT);
    }
    IncrementFlipCounter();
    return 0;
}

// Polls until the blank is (or is not) in progress, processing messages
// before each poll; bounded, so a display whose blank never comes does not
// hang. False once quit is requested.
bool PollBlank(bool wanted) {
    // Without a DirectDraw object blank stays FALSE, so waiting for no blank returns at once,
    // while waiting for a blank runs until the time limit.
    const int start = GetNowMilliseconds();
    for (;;) {
        if (ShellLink().ProcessMessages() == -1) return false;
        BOOL blank = FALSE;
        if (Screen.DirectDraw) Screen.DirectDraw->GetVerticalBlankStatus(&blank);
        if ((blank != FALSE) == wanted) return true;
        // Running out of time counts as success, so the caller carries on as if the blank had
        // come.
        if (GetNowMilliseconds() - start > RASTER_POLL_LIMIT_MS) return true;
    }
}

}  // namespace

// Returns -1 with neither a DirectDraw object nor GDI output. Software, GDI, window and menu modes
// all copy through PresentBackScreen, which draws the log itself. Only exclusive full screen
// reaches the flip below. There the flip skips vsync when waits are off, and a vsynced flip is
// followed by a 1 ms sleep.
int PresentScreen() {
    if (!Screen.DirectDraw && !Screen.GdiOutputMode) return -1;
    ShellLink().WaitWhileInactive();
    if (Screen.SoftwareDrawMode || Screen.GdiPresentRequest || Screen.GdiOutputMode || WindowMode() ||
        ShellLink().IsMenuAttached())
        return PresentBackScreen(nullptr);
    DrawScreenLogIfActive();
    // When drawing goes straight to the front screen there is nothing to flip, so only one blank
    // is waited for.
    if (GetDrawState().DrawTarget == MORVEL_SCREEN_FRONT && WaitOn()) {
        IncrementFlipCounter();
        return WaitVerticalBlanks(1);
    }
    G_D3D_FlushAndEndScene();
    if (Screen.PrimarySurface)
        Screen.PrimarySurface->Flip(nullptr, DDFLIP_WAIT | (WaitOn() ? 0 : DDFLIP_NOVSYNC));
    if (WaitOn()) GraphicsSleep(1);
    IncrementFlipCounter();
    return 0;
}

// Builds the source and destination rectangles. In window mode the destination is the client
// rectangle on the desktop, scaled. For example, a client at (100,50) with scale 1.5 and a 640x480
// screen gives (100,50)-(1060,770). A repaint rectangle in client pixels is divided by the scale
// for the source, so (30,30)-(90,60) at 1.5 becomes (20,20)-(60,40).
int PresentBackScreen(const RECT* repaint) {
    if (!Screen.DirectDraw && !Screen.GdiOutputMode) return -1;
    DrawScreenLogIfActive();
    if (GetDrawState().DrawTarget == MORVEL_SCREEN_FRONT) {
        IncrementFlipCounter();
        return WaitVerticalBlanks(1);
    }
    const int w = ScreenWidthOrDefault(), h = ScreenHeightOrDefault();
    RECT source = {0, 0, w, h};
    RECT dest = source;
    if (WindowMode()) {
        RECT client{};
        ShellLink().ClientRectOnDesktop(&client);
        const double scale = ShellLink().WindowScale();
        dest = {client.left, client.top, client.left + DoubleToInt(scale * w),
                client.top + DoubleToInt(scale * h)};
        if (repaint) {
            dest = {client.left + repaint->left, client.top + repaint->top, client.left + repaint->right,
                    client.top + repaint->bottom};
            source = {DoubleToInt(repaint->left / scale), DoubleToInt(repaint->top / scale),
                      DoubleToInt(repaint->right / scale), DoubleToInt(repaint->bottom / scale)};
        }
    }
    // GDI output receives the repaint rectangle only in window mode. In full screen it redraws the
    // whole picture.
    if (Screen.GdiOutputMode) return PresentSoftwareScreen(source, dest, WindowMode() ? repaint : nullptr);
    return PresentDirectDrawScreen(source, dest);
}

// Clips the rectangle to the screen. An empty result, or any mode other than GDI output, draws
// nothing. The front image is copied unscaled to the same position in the window's client area.
int PresentScreenRect(const RECT* rect) {
    if (!rect) return 0;
    const int w = ScreenWidthOrDefault(), h = ScreenHeightOrDefault();
    RECT r = *rect;
    const RECT screen = {0, 0, w, h};
    ClipRectToRect(&r, &screen);
    if (r.left >= r.right || r.top >= r.bottom || !Screen.GdiOutputMode) return 0;
    BitfieldsInfo info;
    if (!DescribeImageAsDib(Screen.FrontImage, &info)) return 0;
    HWND window = ShellLink().WindowHandle();
    HDC dc = GetDC(window);
    if (!dc) return 0;
    // GDI counts these source rows from the bottom of the picture.
    StretchDIBits(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, r.left, h - r.bottom,
                  r.right - r.left, r.bottom - r.top, Screen.FrontImage.Pixels, AsBitmapInfo(info),
                  DIB_RGB_COLORS, SRCCOPY);
    ReleaseDC(window, dc);
    return 0;
}

// Returns -1 without a DirectDraw object or once quit is requested. A count of 0 only waits until
// a blank is in progress, which may already be the case. For each count, waiting for the blank to
// end and then to begin means every pass counts a fresh blank start, so 2 waits for two starts. A
// negative count waits for nothing.
int WaitVerticalBlanks(int count) {
    if (!Screen.DirectDraw) return -1;
    ShellLink().WaitWhileInactive();
    if (count == 0) {
        PollBlank(true);
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (!PollBlank(false) || !PollBlank(true)) return -1;
        if (ShellLink().ProcessMessages() == -1) return -1;
    }
    return 0;
}

// A MinVBlankIntervalMs of -1 turns pacing off. Once the interval has passed, the thread yields
// and waits for a blank start only if no blank is in progress. Otherwise it sleeps in 1 ms steps
// until the interval has passed, then waits unconditionally. For example, with an interval of 16
// and the last wait 10 ms ago, it sleeps about 6 ms first.
void WaitVerticalBlankPaced() {
    const int elapsed = GetNowMilliseconds() - Screen.LastVBlankTime;
    if (Screen.MinVBlankIntervalMs == -1 || elapsed >= Screen.MinVBlankIntervalMs) {
        GraphicsSleep(0);
        BOOL blank = FALSE;
        if (Screen.DirectDraw) Screen.DirectDraw->GetVerticalBlankStatus(&blank);
        if (!blank && Screen.DirectDraw)
            Screen.DirectDraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
    } else {
        // Each sleep lasts a millisecond at least, so this ends even when the
        // clock stands still.
        for (int slept = 0; slept <= Screen.MinVBlankIntervalMs &&
                            GetNowMilliseconds() - Screen.LastVBlankTime < Screen.MinVBlankIntervalMs;
             ++slept)
            GraphicsSleep(1);
        if (Screen.DirectDraw) Screen.DirectDraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
    }
    // The time is taken after the wait, so the next interval is measured from this blank.
    Screen.LastVBlankTime = GetNowMilliseconds();
}

// A method of -1 takes Screen.BitBltPreferred. Method 1 copies with GDI BitBlt through both
// surfaces' device contexts, and any other method uses BltFast without a colour key. Returns 0 or
// -1. The destination's DC is released again if the source's DC cannot be had.
int BltSurfaceRect(IDirectDrawSurface7* dest, IDirectDrawSurface7* source, int x, int y,
                   const RECT* sourceRect, int method) {
    if (!dest || !source || !sourceRect) return -1;
    if (method == -1) method = Screen.BitBltPreferred;
    RECT rect = *sourceRect;
    if (method == 1) {
        HDC destDc = nullptr, sourceDc = nullptr;
        if (FAILED(dest->GetDC(&destDc))) return -1;
        if (FAILED(source->GetDC(&sourceDc))) {
            dest->ReleaseDC(destDc);
            return -1;
        }
        BOOL copied = BitBlt(destDc, x, y, rect.right - rect.left, rect.bottom - rect.top, sourceDc,
                             rect.left, rect.top, SRCCOPY);
        // GdiFlush makes the batched GDI copy finish before the device contexts, and with them the
        // surface locks, are released.
        GdiFlush();
        source->ReleaseDC(sourceDc);
        dest->ReleaseDC(destDc);
        return copied ? 0 : -1;
    }
    return SUCCEEDED(dest->BltFast(static_cast<DWORD>(x), static_cast<DWORD>(y), source, &rect,
                                   DDBLTFAST_NOCOLORKEY))
               ? 0
               : -1;
}

// Leaving the front target with a temporary primary stops its timer and copies it back, so front
// drawing is not lost. While the front is the target in window, GDI or menu mode, the primary's
// clipper is removed, unless the temporary primary is used. The clipper is put back for any other
// target. A rejected graph returns -1 after DrawTargetImage is cleared and before the clipper and
// the video-memory flag are updated.
int G_2D_SelectDrawTarget(int target, int previousTarget) {
    const bool hardware = !Screen.GdiOutputMode;
    const bool clipped = WindowMode() || Screen.GdiPresentRequest || ShellLink().IsMenuAttached();
    HWND window = ShellLink().WindowHandle();
    Screen.DrawTargetImage = nullptr;
    if (previousTarget == MORVEL_SCREEN_FRONT && Screen.UseTempPrimary) {
        KillTimer(window, TEMP_PRIMARY_TIMER_ID);
        CopyTempPrimaryToPrimary();
    }
    if (target == MORVEL_SCREEN_FRONT) {
        // With a temporary primary, front drawing goes to that screen-sized copy. Its timer then
        // pushes it to the real primary.
        Screen.DrawTargetSurface = Screen.UseTempPrimary ? Screen.TempPrimarySurface : Screen.PrimarySurface;
        Screen.DrawTargetImage = IsMemImgValid(&Screen.FrontImage) ? &Screen.FrontImage : nullptr;
        Screen.DrawTargetZImage = nullptr;
        Screen.DrawTargetOffsetX = Screen.DrawTargetOffsetY = 0;
        if (hardware && Screen.PrimarySurface) {
            if (clipped) Screen.PrimarySurface->SetClipper(nullptr);
            if (Screen.UseTempPrimary) {
                Screen.PrimarySurface->SetClipper(Screen.ScreenClipper);
                CopyPrimaryToTempPrimary();
                SetTimer(window, TEMP_PRIMARY_TIMER_ID, TEMP_PRIMARY_TIMER_MS, TempPrimaryTimerProc);
            }
        }
    } else if (target == MORVEL_SCREEN_BACK) {
        Screen.DrawTargetSurface = Screen.BackSurface;
        Screen.DrawTargetImage = IsMemImgValid(&Screen.BackImage) ? &Screen.BackImage : nullptr;
        Screen.DrawTargetZImage = IsMemImgValid(&Screen.ZImage) ? &Screen.ZImage : nullptr;
        Screen.DrawTargetOffsetX = Screen.DrawTargetOffsetY = 0;
    } else {
        // Graphs cannot be made yet, so none can be a draw target.
        if (!IsGraphHandleValid(target)) return -1;
    }
    if (target != MORVEL_SCREEN_FRONT && hardware && clipped && Screen.PrimarySurface)
        Screen.PrimarySurface->SetClipper(Screen.ScreenClipper);
    DDSCAPS2 caps{};
    if (Screen.DrawTargetSurface) Screen.DrawTargetSurface->GetCaps(&caps);
    // The flag is 1 only when a surface is the target and its caps include video memory. Software
    // images give 0.
    GetDrawState().TargetInVideoMemory =
        Screen.DrawTargetSurface && (caps.dwCaps & DDSCAPS_VIDEOMEMORY) ? 1 : 0;
    return 0;
}

IDirectDrawSurface7* GetDrawTargetSurface() { return Screen.DrawTargetSurface; }

// Returns 1 only in window mode while drawing goes straight to the desktop's primary surface,
// without a temporary primary.
int IsDrawTargetPresentSurface() {
    return WindowMode() && Screen.DrawTargetSurface && Screen.DrawTargetSurface == Screen.PrimarySurface ? 1
                                                                                                         : 0;
}

// Returns the screen's rectangle, moved by the client's desktop position unless a temporary
// primary is used. The temporary primary starts at 0,0 by itself.
int GetScreenRectOnDesktop(RECT* rect) {
    if (!rect) return 0;
    *rect = RECT{0, 0, ScreenWidthOrDefault(), ScreenHeightOrDefault()};
    if (!Screen.UseTempPrimary) {
        RECT client{};
        ShellLink().ClientRectOnDesktop(&client);
        rect->left += client.left;
        rect->right += client.left;
        rect->top += client.top;
        rect->bottom += client.top;
    }
    return 0;
}

// Copies the client area of the desktop primary into the whole temporary primary. Blt stretches if
// the client size differs from the screen size.
int CopyPrimaryToTempPrimary() {
    if (!Screen.PrimarySurface || !Screen.TempPrimarySurface) return 0;
    RECT client{}, whole = {0, 0, ScreenWidthOrDefault(), ScreenHeightOrDefault()};
    ShellLink().ClientRectOnDesktop(&client);
    Screen.TempPrimarySurface->Blt(&whole, Screen.PrimarySurface, &client, DDBLT_WAIT, nullptr);
    return 0;
}

// The reverse of CopyPrimaryToTempPrimary: the whole temporary primary is blitted onto the client
// area of the desktop primary.
int CopyTempPrimaryToPrimary() {
    if (!Screen.PrimarySurface || !Screen.TempPrimarySurface) return 0;
    RECT client{}, whole = {0, 0, ScreenWidthOrDefault(), ScreenHeightOrDefault()};
    ShellLink().ClientRectOnDesktop(&client);
    Screen.PrimarySurface->Blt(&client, Screen.TempPrimarySurface, &whole, DDBLT_WAIT, nullptr);
    return 0;
}

// Kills its own timer before copying and arms it again afterwards, so each tick makes one copy
// every TEMP_PRIMARY_TIMER_MS. Once the primary is gone the timer is not armed again.
void TempPrimaryTimerProc(HWND, UINT, UINT_PTR, DWORD) {
    HWND window = ShellLink().WindowHandle();
    KillTimer(window, TEMP_PRIMARY_TIMER_ID);
    if (!Screen.PrimarySurface) return;
    CopyTempPrimaryToPrimary();
    SetTimer(window, TEMP_PRIMARY_TIMER_ID, TEMP_PRIMARY_TIMER_MS, TempPrimaryTimerProc);
}
