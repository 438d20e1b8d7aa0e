// Copies of a rectangle of the draw target into a 2D graph of its size, on
// either destination: software images are transferred, DirectDraw surfaces
// blitted or locked and converted. Pixels copied from a screen whose format
// has bits outside its channels get those bits set to opaque alpha.
#include "graphics/draw2d/draw2d.h"
#include "graphics/draw2d/draw2d_target.h"
#include "graphics/draw2d/draw_state.h"
#include "graphics/draw2d/surface2d.h"
#include "graphics/graph/graph_standin.h"
#include "graphics/graph/surface_data.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "image/blt_convert.h"
#include "image/color_format.h"
#include "softrender/draw/memimg_transfer.h"

namespace {

constexpr int kOpaque = 255;

// The graph's own rectangle inside its surface data.
RECT PieceRect(const Surface2DRecord& piece) {
    return RECT{piece.SurfaceX, piece.SurfaceY, piece.SurfaceX + piece.PieceWidth,
                piece.SurfaceY + piece.PieceHeight};
}

// The locked graph surface receives the rectangle of the source pixels,
// converted, with its spare bits made opaque.
int ConvertIntoLockedGraph(int dataHandle, const Surface2DRecord& piece, const void* pixels, int pitch,
                           const ColorFormat* format, const RECT& source) {
    int graphPitch = 0;
    uint8_t* graphPixels = nullptr;
    const ColorFormat* graphFormat = nullptr;
    RECT lockRect = PieceRect(piece);
    if (LockSurfaceData(dataHandle, &graphPitch, &graphPixels, 1, &lockRect, &graphFormat) == -1 ||
        !graphFormat)
        return -1;
    BltConvertColor(graphPixels, graphPitch, graphFormat, pixels, pitch, format, nullptr, 0, nullptr,
                    piece.SurfaceX, piece.SurfaceY, &source, 0, 0, 0, 0, 0, 0, 0, 0);
    SetOpaqueAlphaInRect(&lockRect, graphPixels, graphPitch, graphFormat, kOpaque);
    UnlockSurfaceData(dataHandle, &lockRect);
    return 0;
}

int CopyWithDirectDraw(const RECT& rect, const Surface2DRecord& piece, SurfaceDataRecord& data,
                       int dataHandle) {
    // The front screen's surface is the desktop's: the window sits somewhere
    // on it.
    RECT source = rect;
    if (GetDrawState().DrawTarget == MORVEL_SCREEN_FRONT) {
        RECT onDesktop{};
        GetScreenRectOnDesktop(&onDesktop);
        source = RECT{source.left + onDesktop.left, source.top + onDesktop.top, source.right + onDesktop.left,
                      source.bottom + onDesktop.top};
    }
    IDirectDrawSurface7* target = Screen.DrawTargetSurface;
    MEMIMG* targetImage = SoftwareTargetImage();
    RECT graphRect = PieceRect(piece);
    if (target && !data.MemImgBacked && data.Surface) {
        if (FAILED(data.Surface->Blt(&graphRect, target, &source, DDBLT_WAIT, nullptr))) return -1;
        if (Screen.ScreenColorFormat.SpareMask == 0) return 0;
        int pitch = 0;
        uint8_t* pixels = nullptr;
        const ColorFormat* format = nullptr;
        if (LockSurfaceData(dataHandle, &pitch, &pixels, 1, &graphRect, &format) == -1 || !format) return -1;
        SetOpaqueAlphaInRect(&graphRect, pixels, pitch, format, kOpaque);
        UnlockSurfaceData(dataHandle, &graphRect);
        return 0;
    }
    if (targetImage && data.MemImgBacked)
        return TransferMemImgToMemImg(&data.Image, targetImage, &rect, piece.SurfaceX, piece.SurfaceY) < 0
                   ? -1
                   : 0;
    if (!target) {
        if (!targetImage) return -1;
        return ConvertIntoLockedGraph(dataHandle, piece, targetImage->Pixels, targetImage->Base->Pitch,
                                      targetImage->Base->PixelFormat, rect);
    }
    // A DirectDraw target into a software-image graph: through the work
    // surface, which can be locked whatever the target is.
    IDirectDrawSurface7* work = Screen.WorkSurface1;
    if (!work || !data.MemImgBacked) return -1;
    BltSurfaceRect(work, target, 0, 0, &source, 0);
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    if (FAILED(work->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr))) return -1;
    const RECT workRect = {0, 0, rect.right - rect.left, rect.bottom - rect.top};
    BltConvertColor(data.Image.Pixels, data.Image.Base->Pitch, data.Image.Base->PixelFormat, desc.lpSurface,
                    desc.lPitch, &Screen.ScreenColorFormat, nullptr, 0, nullptr, piece.SurfaceX,
                    piece.SurfaceY, &workRect, 0, 0, 0, 0, 0, 0, 0, 0);
    SetOpaqueAlphaInRect(&graphRect, data.Image.Base->Pixels, data.Image.Base->Pitch,
                         data.Image.Base->PixelFormat, kOpaque);
    work->Unlock(nullptr);
    return 0;
}

}  // namespace

int G_2D_GetDrawScreenGraph(int x1, int y1, int x2, int y2, const GraphRecord* graph) {
    G_D3D_FlushAndEndScene();
    if ((!Screen.DirectDraw && !Screen.GdiOutputMode) || !graph) return -1;
    const DrawState& state = GetDrawState();
    const int64_t width = int64_t{x2} - x1, height = int64_t{y2} - y1;
    if (width <= 0 || height <= 0 || width != graph->Width || height != graph->Height || x1 < 0 || y1 < 0 ||
        x2 > state.TargetWidth || y2 > state.TargetHeight)
        return -1;
    const Surface2DRecord* piece =
        graph->PieceCount >= 1 ? GetSurface2DRecord(graph->PieceHandles[0]) : nullptr;
    if (!piece) return -1;
    SurfaceDataRecord* data = GetSurfaceData(piece->SurfaceDataHandle);
    if (!data) return -1;
    const RECT rect = {x1, y1, x2, y2};
    if (IsSoftware2DDrawing()) {
        if (state.DrawTarget == MORVEL_SCREEN_FRONT) CaptureFrontBufferToSoftScreen();
        MEMIMG* target = SoftwareTargetImage();
        if (!target || !data->MemImgBacked) return -1;
        // Into the graph's own rectangle, which a cut graph shares with others.
        return TransferMemImgToMemImg(&data->Image, target, &rect, piece->SurfaceX, piece->SurfaceY) < 0 ? -1
                                                                                                         : 0;
    }
    return CopyWithDirectDraw(rect, *piece, *data, piece->SurfaceDataHandle);
}
