// What is left to stand in: the mask screen flag (the mask screen is never
// made) and the display-loss hooks of the main surfaces.
#include "graphics/graph/graph_standin.h"

#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"

namespace {

int g_MaskUse = 0;

}  // namespace

// ------------------------------------------------------------ mask screen

int GetMaskUseFlag() { return g_MaskUse; }
int SetMaskUseFlag(int flag) {
    g_MaskUse = flag;
    return 0;
}

// ------------------------------------------------------------ display loss

int RestoreLostMainSurfaces() {
    if (!Screen.DirectDraw) return -1;
    for (IDirectDrawSurface7* surface :
         {Screen.PrimarySurface, Screen.TempPrimarySurface, Screen.BackSurface, Screen.ZBufferSurface})
        if (surface && surface->IsLost() == DDERR_SURFACELOST) surface->Restore();
    return 0;
}
