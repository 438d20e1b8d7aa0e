// Screen mode and display state. Drawing and presentation are not here yet:
// starting graphics builds the software renderer's tables and marks the
// display started; the draw target only knows the two screens.
#include "graphics/screen.h"

#include "font/font.h"
#include "graphics/draw_state.h"
#include "morvel.h"
#include "softrender/blend_tables.h"
#include "system/services/run_state.h"

namespace {

// One state shared by every function below. The defaults are a 640x480, 16-bit, 60 Hz screen.
struct ScreenState {
    int width = 640;
    int height = 480;
    int colorBits = 16;
    int refreshRate = 60;
    int softwareRequest = 0;
    int hardware = 1;
    int tempPrimary = 0;
    int started = 0;
    int blendTablesBuilt = 0;
    int vsync = 0;
    // -4 at start and again after StopDirectDraw. SelectDrawTarget accepts only -4 and -2.
    int drawTarget = -4;
    int drawableCreate = 0;
    int maskUse = 0;
    int gdiPresent = 0;
    GraphRestoreCallback restore = nullptr;
    RECT frontBufferRect = {};
    // The last requested area, kept so ReapplyDrawAreaRect can send it again.
    RECT requestedDrawArea = {0, 0, 640, 480};
};
ScreenState g_screen;

void DefaultGraphRestore() {}

}  // namespace

int GetSoftwareRenderRequest() { return g_screen.softwareRequest; }
// Stored as 0 or 1, and read back by IsDirectDrawOutputMode.
int SetUseHardwareRendering(int flag) {
    g_screen.hardware = flag ? 1 : 0;
    return 0;
}
int GetScreenColorBits() { return g_screen.colorBits; }
int GetScreenSize(int* width, int* height) {
    if (width) *width = g_screen.width;
    if (height) *height = g_screen.height;
    return 0;
}
int GetScreenSizeAndDepth(int* width, int* height, int* colorBits) {
    GetScreenSize(width, height);
    if (colorBits) *colorBits = g_screen.colorBits;
    return 0;
}
int SetUseTempPrimary(int flag) {
    // Ignored once graphics have started, yet 0 is still returned.
    if (!g_screen.started) g_screen.tempPrimary = flag ? 1 : 0;
    return 0;
}
int GetUseTempPrimary() { return g_screen.tempPrimary; }
int SetGraphRestoreCallback(GraphRestoreCallback callback) {
    // A null callback is replaced by the empty default, so after any call HasGraphRestoreCallback
    // answers 1. Before the first call it answers 0.
    g_screen.restore = callback ? callback : DefaultGraphRestore;
    return 0;
}
int HasGraphRestoreCallback() { return g_screen.restore ? 1 : 0; }

// A second start returns -1 and changes nothing. The blend tables are built once: StopDirectDraw
// does not clear blendTablesBuilt, so a later start skips them. The draw area is reset to the
// whole screen.
int StartDirectDrawOrSoftware(HWND) {
    if (g_screen.started) return -1;
    g_screen.started = 1;
    if (!g_screen.blendTablesBuilt) {
        BuildMemImgBlendTables();
        g_screen.blendTablesBuilt = 1;
    }
    SetDrawAreaWithin(0, 0, g_screen.width, g_screen.height, g_screen.width, g_screen.height);
    // Fonts start and end with graph management.
    StartupFontSystem();
    return 0;
}
int StopDirectDraw() {
    // Fonts are shut down only if graphics had started; the blend tables stay built.
    if (g_screen.started) ShutdownFontSystem();
    g_screen.started = 0;
    g_screen.drawTarget = -4;
    return 0;
}
int IsGraphicsStarted() { return g_screen.started; }

int SetVerticalBlankWaitFlag(int flag) {
    g_screen.vsync = flag;
    return 0;
}
int GetWaitVSyncFlag() { return g_screen.vsync; }
int SelectDrawTarget(int target) {
    // Any other value returns -1 and leaves the target unchanged.
    if (target != -4 && target != -2) return -1;  // no graphs exist yet
    g_screen.drawTarget = target;
    return 0;
}
int GetDrawTarget() { return g_screen.drawTarget; }
int SetDrawableGraphCreateFlag(int flag) {
    g_screen.drawableCreate = flag;
    return 0;
}
int MakeEmptyGraph(int, int, int) { return -1; }
int DeleteGraphHandle(int, int) { return -1; }
int CreateSingleGraphFromGraphImage(const GraphImage*) { return -1; }
int DrawGraphAt(int, int, int, int) { return -1; }
int DrawGraphStretched(int, int, int, int, int, int) { return -1; }

// Returns 0 with nothing changed when the engine is neither initialised nor initialising, or when
// graphics have not started. A value of -1 keeps that field, and the fourth argument is unused.
int ChangeScreenMode(int width, int height, int colorBits, int, int refreshRate) {
    if (!IsEngineInitialised() && !IsEngineInitialising()) return 0;
    if (!g_screen.started) return 0;
    if (width != -1) g_screen.width = width;
    if (height != -1) g_screen.height = height;
    if (colorBits != -1) g_screen.colorBits = colorBits;
    if (refreshRate != -1) g_screen.refreshRate = refreshRate;
    return 0;
}

// The depth must be 8, 16, 24 or 32, and the sizes positive; -1 leaves a field unchanged. Before
// initialisation the values are stored directly: SetScreenMode(800, -1, 24, -1) gives an 800x480,
// 24-bit screen. After initialisation ChangeScreenMode decides.
int SetScreenMode(int width, int height, int colorBits, int refreshRate) {
    if (colorBits != -1 && colorBits != 8 && colorBits != 16 && colorBits != 24 && colorBits != 32) return -1;
    if ((width != -1 && width <= 0) || (height != -1 && height <= 0)) return -1;
    if (!IsEngineInitialised()) {
        if (width != -1) g_screen.width = width;
        if (height != -1) g_screen.height = height;
        if (colorBits != -1) g_screen.colorBits = colorBits;
        if (refreshRate != -1) g_screen.refreshRate = refreshRate;
        return 0;
    }
    return ChangeScreenMode(width, height, colorBits, 0, refreshRate);
}

int PresentBackScreen(const RECT*) { return 0; }
// The request is stored before it is handed, with the screen size, to SetDrawAreaWithin.
int SetDrawAreaRect(int left, int top, int right, int bottom) {
    g_screen.requestedDrawArea = RECT{left, top, right, bottom};
    return SetDrawAreaWithin(left, top, right, bottom, g_screen.width, g_screen.height);
}
// Sends the stored request again, for example after the screen size has changed.
int ReapplyDrawAreaRect() {
    const RECT& r = g_screen.requestedDrawArea;
    return SetDrawAreaRect(r.left, r.top, r.right, r.bottom);
}
int SetFrontBufferWindowRect(const RECT* clientScreenRect) {
    // A null rectangle leaves the stored one unchanged.
    if (clientScreenRect) g_screen.frontBufferRect = *clientScreenRect;
    return 0;
}
int GetMaskUseFlag() { return g_screen.maskUse; }
int SetMaskUseFlag(int flag) {
    g_screen.maskUse = flag;
    return 0;
}
int SetGdiPresentMode(int flag) {
    g_screen.gdiPresent = flag;
    return 0;
}
int IsGdiPresentMode() { return g_screen.gdiPresent; }
// Returns -1 before graphics have started, and 0 after.
int CheckAllSurface2DLost() { return g_screen.started ? 0 : -1; }
int CheckAllSurface3DDataLost() { return 0; }
int RestoreGraphicsAfterLoss() { return 0; }
int ReadScreenColorFormat() { return 0; }
int IsDisplayModeChanged() { return 0; }
// Software rendering draws through GDI output, not DirectDraw.
int IsDirectDrawOutputMode() { return g_screen.hardware; }
void* GetDirectDrawObject() { return nullptr; }
int ReleaseDirectDrawObject() { return 0; }
int G_D3D_ReleaseDirect3D() { return 0; }
int CheckAllGraphsLost() { return 0; }
