// The rebuild after a display loss: Direct3D, the DirectDraw side and the
// main surfaces are made again, the screen is cleared and shown once, and
// every graph and font gets its pixels back under the handle it had.
#include "graphics/d3d/d3d_device.h"
#include "graphics/draw2d/draw_state.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "input/input.h"
#include "morvel.h"
#include "movie/stream_player.h"

int RestoreGraphicsAfterLoss() {
    const bool graphicsOn = IsGraphicsStarted() != 0;
    if (graphicsOn) {
        G_D3D_ReleaseDirect3D();
        ReleaseMainSurfaces();
    }
    // The pads start again on their next read.
    ShutdownInput();
    if (!graphicsOn) return 0;

    ReleaseAllSurface2DImages();
    ReleaseScreenClipper();
    if (!Screen.GdiPresentRequest) {
        ReleaseDirectDrawObject();
        RecreateDirectDrawObject();
    } else {
        ApplyScreenDisplayMode();
        RebuildAllSurface2DImages();
        CreateScreenClipper();
    }
    CreateMainSurfaces();
    RefreshPrimaryPalette();
    const int target = GetDrawTarget();
    G_2D_SelectDrawTarget(target, target);
    G_D3D_RestoreAfterLoss();

    ClearDrawTarget();
    PresentScreen();
    NotifyAllGraphsLost();
    // Stream movies let go of their objects before the display changed;
    // they play on from where they were, on the new DirectDraw object.
    ReopenSuspendedMovies();

    if (G_D3D_IsUsable()) {
        const DrawState& s = GetDrawState();
        G_D3D_SetWorldTransform(&s.WorldMatrix, 0);
        G_D3D_SetViewTransform(&s.ViewMatrix);
        G_D3D_SetProjectionTransform(&s.ProjectionMatrix);
    }
    return 0;
}
