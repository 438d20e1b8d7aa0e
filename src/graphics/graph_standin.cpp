// Until graphs and the draw front ends exist: graph management only resets
// the drawing state, no graph handle is valid, and clears, lines
// and circles reach the software screens directly.
#include "graphics/graph_standin.h"

#include "font/font.h"
#include "graphics/memimg_context.h"
#include "graphics/screen.h"
#include "graphics/screen_state.h"
#include "graphics/shell_link.h"
#include "softrender/memimg_draw.h"
#include "softrender/memimg_transfer.h"
#include "system/services/log.h"

namespace {

// Only stored and returned here; nothing in this file reads it to change drawing.
int g_MaskUse = 0;

// Drawing goes straight to the software front screen, whose changes are
// then copied to the window.
bool FrontScreenSoftwareDrawing() {
    // All three must hold: software drawing, a depth other than 8 bits, and the front screen as
    // the draw target.
    return Screen.SoftwareDrawMode && Screen.ScreenColorBits != 8 &&
           GetDrawState().DrawTarget == DRAW_TARGET_FRONT;
}

// The software image 2D drawing writes to, or null.
MEMIMG* SoftwareTarget() {
    // Null in hardware or 8-bit mode, or when the draw target image is missing or invalid; the
    // line and circle draws then return -1.
    if (!Screen.SoftwareDrawMode || Screen.ScreenColorBits == 8) return nullptr;
    MEMIMG* image = Screen.DrawTargetImage;
    return image && IsMemImgValid(image) ? image : nullptr;
}

}  // namespace

// ------------------------------------------------------- draw front ends

int DrawGraphAt(int, int, int, int) { return -1; }
// No graph handle is valid here, so the draw fails.
int DrawGraphStretched(int, int, int, int, int, int) { return -1; }
int GetMaskUseFlag() { return g_MaskUse; }
int SetMaskUseFlag(int flag) {
    g_MaskUse = flag;
    return 0;
}

namespace {

// Pending Direct3D drawing is flushed and the scene ended before any fill. Without a DirectDraw
// object and outside GDI output mode it returns -1.
int ClearScreenIn2D() {
    G_D3D_FlushAndEndScene();
    if (!Screen.DirectDraw && !Screen.GdiOutputMode) return -1;
    // In software mode the target is filled with opaque black and the Z image with 0xFFFF. This
    // path returns 0 even when there is no target image.
    if (Screen.SoftwareDrawMode && Screen.ScreenColorBits != 8) {
        if (MEMIMG* image = SoftwareTarget())
            FillMemImg(image, nullptr, PackColorValue(image->Base->PixelFormat, 0, 0, 0, 255));
        if (IsMemImgValid(&Screen.ZImage)) FillMemImg(&Screen.ZImage, nullptr, 0xFFFF);
        return 0;
    }
    const int target = GetDrawState().DrawTarget;
    // Any other draw target is left as it is, and 0 is returned.
    if (target != DRAW_TARGET_FRONT && target != DRAW_TARGET_BACK) return 0;
    if (!Screen.DrawTargetSurface) return -1;
    RECT rect = {0, 0, ScreenWidthOrDefault(), ScreenHeightOrDefault()};
    // In window mode the front fill rectangle is replaced by the screen's place on the desktop.
    if (target == DRAW_TARGET_FRONT && ShellLink().IsWindowMode()) GetScreenRectOnDesktop(&rect);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = MakeColorCode(0, 0, 0);
    Screen.DrawTargetSurface->Blt(&rect, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    // The depth fill always covers the whole screen size, whatever rectangle the colour fill used.
    if (Screen.ZBufferSurface) {
        RECT whole = {0, 0, ScreenWidthOrDefault(), ScreenHeightOrDefault()};
        fx.dwFillDepth = 0xFFFF;
        Screen.ZBufferSurface->Blt(&whole, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, &fx);
    }
    return 0;
}

// After a software draw on the front screen, its rectangle reaches the window.
void ShowFrontScreenChange(const RECT& affected) {
    if (FrontScreenSoftwareDrawing()) PresentScreenRect(&affected);
}

}  // namespace

// The result of ClearScreenIn2D is ignored, and this returns 0. After a software clear of the
// front screen, the whole screen is presented.
int ClearDrawTarget() {
    ShellLink().WaitWhileInactive();
    ClearScreenIn2D();
    if (FrontScreenSoftwareDrawing()) {
        RECT whole = {0, 0, ScreenWidthOrDefault(), ScreenHeightOrDefault()};
        PresentScreenRect(&whole);
    }
    return 0;
}

// An empty draw area returns 0 before waiting; the last argument is unused. The affected rectangle
// is exclusive on the right and bottom: a line from (5, 9) to (2, 3) gives {2, 3, 6, 10}.
int DrawLineSegment(int x1, int y1, int x2, int y2, unsigned int color, int) {
    if (GetDrawState().AreaEmpty) return 0;
    ShellLink().WaitWhileInactive();
    MEMIMG* target = SoftwareTarget();
    if (!target) return -1;
    DrawMemImgLine(MakeMemImgDrawContext(), target, x1, y1, x2, y2, color);
    ShowFrontScreenChange(
        RECT{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1});
    return 0;
}

int DrawCircleShape(int x, int y, int radius, unsigned int color, int fillFlag) {
    if (GetDrawState().AreaEmpty) return 0;
    ShellLink().WaitWhileInactive();
    // A negative radius draws nothing and returns 0, but only after the wait.
    if (radius < 0) return 0;
    MEMIMG* target = SoftwareTarget();
    if (!target) return -1;
    DrawMemImgCircle(MakeMemImgDrawContext(), target, x, y, radius, color, fillFlag);
    // Uses a margin of radius + 1 on each side. For example, x 10 with radius 3 gives left 6 and
    // right 14.
    ShowFrontScreenChange(RECT{x - radius - 1, y - radius - 1, x + radius + 1, y + radius + 1});
    return 0;
}

// ------------------------------------------------------------ display loss

int RestoreLostMainSurfaces() {
    // Null surfaces are skipped, and only those reporting DDERR_SURFACELOST are restored. Restore
    // results are ignored.
    if (!Screen.DirectDraw) return -1;
    for (IDirectDrawSurface7* surface :
         {Screen.PrimarySurface, Screen.TempPrimarySurface, Screen.BackSurface, Screen.ZBufferSurface})
        if (surface && surface->IsLost() == DDERR_SURFACELOST) surface->Restore();
    return 0;
}

int CheckAllSurface3DDataLost() { return 0; }
