// Until Direct3D exists: the mask screen flag, the Direct3D start that
// answers failure (so the engine renders in software), and the display-loss
// hooks.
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

int g_MaskUse = 0;
int g_Direct3DStandIn = 0;
int g_Direct3DStarted = 0;

}  // namespace

// ------------------------------------------------------------ mask screen

int GetMaskUseFlag() { return g_MaskUse; }
int SetMaskUseFlag(int flag) {
    g_MaskUse = flag;
    return 0;
}

// ---------------------------------------------------------------- Direct3D

int G_D3D_Initialize() {
    if (g_Direct3DStarted) return -1;
    WriteLog("Direct3D 関連の初期化を行います\n");
    WriteLog("Ｄｉｒｅｃｔ３Ｄオブジェクトを取得します\n");
    void* direct3D = nullptr;
    if (!g_Direct3DStandIn &&
        (!Screen.DirectDraw || FAILED(Screen.DirectDraw->QueryInterface(IID_IDirect3D7, &direct3D)))) {
        WriteLog("Direct3Dオブジェクトの作成に失敗しました\n");
        return -1;
    }
    WriteLog("Ｄｉｒｅｃｔ３Ｄオブジェクトを取得しました\n");
    WriteLog("Direct3D 関連の初期化は正常に終了しました\n");
    g_Direct3DStarted = 1;
    return 0;
}

int G_D3D_Terminate() {
    if (!g_Direct3DStarted) return -1;
    g_Direct3DStarted = 0;
    return 0;
}

int G_D3D_ReleaseDirect3D() { return g_Direct3DStarted ? 0 : -1; }
// No Direct3D device can draw yet.
int G_D3D_IsUsable() { return 0; }
int G_D3D_SelectDrawTarget(int, int) { return 0; }
int G_D3D_FlushAndEndScene() { return 0; }
int G_D3D_UpdateDiffuseColor() { return 0; }
int G_D3D_SetTextureFilter(int) { return 0; }
int G_D3D_SetViewportRect(const RECT*) { return 0; }
int G_D3D_SetTransform(int, const void*) { return 0; }
void SetDirect3DStandInForTest(int starts) { g_Direct3DStandIn = starts; }

// ------------------------------------------------------------ display loss

int RestoreLostMainSurfaces() {
    if (!Screen.DirectDraw) return -1;
    for (IDirectDrawSurface7* surface :
         {Screen.PrimarySurface, Screen.TempPrimarySurface, Screen.BackSurface, Screen.ZBufferSurface})
        if (surface && surface->IsLost() == DDERR_SURFACELOST) surface->Restore();
    return 0;
}

int CheckAllSurface3DDataLost() { return 0; }
int RestoreGraphicsAfterLoss() { return 0; }
