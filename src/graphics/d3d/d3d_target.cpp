// Where Direct3D draws: the two screens or a graph whose surface the device
// can render into, and the clear of a texture graph that is the target.
#include "graphics/d3d/d3d_record.h"
#include "graphics/draw2d/draw_state.h"
#include "graphics/draw2d/surface2d.h"
#include "graphics/graph/surface_data.h"
#include "graphics/graph/texture_piece.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "system/services/log.h"

namespace {

// The surface a graph target is drawn into, or null when the device cannot
// draw it (the graph's draws then take the 2D path, or draw nothing).
IDirectDrawSurface7* GraphTargetSurface(const GraphRecord& graph) {
    if (graph.Format.TextureFlag) {
        const Surface3DData* piece = GetSurface3DData(graph.PieceHandles[0]);
        const SurfaceDataRecord* data = piece ? GetSurfaceData(piece->Texture) : nullptr;
        return data && data->Format.DrawValid ? data->Surface : nullptr;
    }
    const Surface2DRecord* piece = GetSurface2DRecord(graph.PieceHandles[0]);
    const SurfaceDataRecord* data = piece ? GetSurfaceData(piece->SurfaceDataHandle) : nullptr;
    if (!data || data->MemImgBacked || data->Format.SystemMemFlag) return nullptr;
    return data->Surface;
}

}  // namespace

int G_D3D_SelectDrawTarget(int target, int) {
    if (!D3D.Direct3D) return 0;
    const int record = D3D.CurrentDevice;
    G_D3D_FlushVertexBuffer(record);
    G_D3D_DeviceEndScene(record);
    G_D3D_SetRenderTarget(nullptr, record);
    G_D3D_SetDrawTexture(record, nullptr);
    if (target == MORVEL_SCREEN_FRONT) {
        G_D3D_SetRenderTarget(GetFrontBufferSurface(), record);
        D3D.EndSceneAfterEachDraw = 1;
    } else if (target == MORVEL_SCREEN_BACK) {
        G_D3D_SetRenderTarget(GetBackBufferSurface(), record);
        D3D.EndSceneAfterEachDraw = 0;
    } else {
        const GraphRecord* graph = GetGraphRecord(target);
        if (!graph) return -1;
        // A graph of several pieces has no one surface to draw into: it is
        // refused, and nothing the device draws lands on another surface
        // meanwhile.
        IDirectDrawSurface7* surface = graph->PieceCount == 1 ? GraphTargetSurface(*graph) : nullptr;
        if (!surface || G_D3D_SetRenderTarget(surface, record) != 0) {
            D3D.TargetNotDrawable = 1;
            return -1;
        }
        D3D.EndSceneAfterEachDraw = 0;
    }
    D3D.TargetNotDrawable = 0;
    return 0;
}

int G_D3D_IsDrawTargetDrawable() { return D3D.Direct3D && !D3D.TargetNotDrawable ? 1 : 0; }

int G_D3D_ClearDrawTarget() {
    if (!D3D.Direct3D) return -1;
    const DrawState& state = GetDrawState();
    const GraphRecord* graph = GetGraphRecord(state.DrawTarget);
    if (state.AreaEmpty || !graph || !graph->Format.TextureFlag) return 0;
    G_D3D_FlushAndEndScene();
    return FillSurface3DData(GetSurface3DData(graph->PieceHandles[0]), BackgroundColor.Red,
                             BackgroundColor.Green, BackgroundColor.Blue, 255, 1);
}
