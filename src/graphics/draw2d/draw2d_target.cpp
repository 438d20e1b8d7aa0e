/*
 * Opens and closes the software draws of the 2D path. In software drawing, an open resolves the
 * target image and the piece's pixels and locks nothing. With DirectDraw, an open flushes
 * Direct3D, queues a surface blit that locks, and reads the destination and source from the shared
 * Surface2DLock state, leaving the lock for Close2DDraw. A successful Open2DDraw must be followed
 * by Close2DDraw once the renderer has drawn.
 */
#include "graphics/draw2d/draw2d_target.h"

#include "graphics/draw2d/surface2d.h"
#include "graphics/graph/memimg_context.h"
#include "graphics/graph/surface_data.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "system/services/math.h"

MEMIMG* SoftwareTargetImage() {
    MEMIMG* image = Screen.DrawTargetImage;
    // Answers null when no target image is set or when it is invalid.
    return image && IsMemImgValid(image) ? image : nullptr;
}

namespace {

// The piece's pixels as an image: its surface data's image, or a view of the
// piece's rectangle when the piece is cut from a larger one.
const MEMIMG* PieceImage(const Surface2DRecord& piece, MEMIMG* view) {
    const SurfaceDataRecord* data = GetSurfaceData(piece.SurfaceDataHandle);
    // Answers null when the surface data is missing, is not image-backed, or holds an invalid
    // image.
    if (!data || !data->MemImgBacked || !IsMemImgValid(&data->Image)) return nullptr;
    const MEMIMG* image = &data->Image;
    // A piece that covers its whole image is read directly, with no view.
    if (piece.SurfaceX == 0 && piece.SurfaceY == 0 && piece.PieceWidth == image->Width &&
        piece.PieceHeight == image->Height)
        return image;
    // The view is made in the caller's storage; Close2DDraw releases it.
    DeriveMemImg(view, image, piece.SurfaceX, piece.SurfaceY, piece.PieceWidth, piece.PieceHeight);
    return IsMemImgValid(view) ? view : nullptr;
}

}  // namespace

int Open2DDraw(const Draw2DRequest& request, Opened2DDraw* out) {
    if (!Screen.DirectDraw && !Screen.GdiOutputMode) return -1;
    // Most draws have no blend graph: the state says so without the look-up.
    const bool blendGraph = request.useBlendGraph && GetDrawState().BlendGraph != -1;
    FillMemImgDrawContext(&out->context, blendGraph ? GetBlendGraphMemImg() : nullptr);
    if (IsSoftware2DDrawing()) {
        // In software drawing there is no lock, and the draw area stays as the state gives it.
        out->dest = SoftwareTargetImage();
        if (!out->dest) return -1;
        out->source = request.sourceImage;
        if (request.piece) {
            out->source = PieceImage(*request.piece, &out->sourceView);
            if (!out->source) return -1;
        }
        return 0;
    }
    // Direct3D is flushed before the target is locked.
    G_D3D_FlushAndEndScene();
    if (QueueSurface2DBlt(request.piece, request.copyAllowed ? 1 : 0, &request.sourceRect, &request.lockRect,
                          request.rawWrite ? 1 : 0, request.colours[0], request.colours[1]) < 0)
        return -1;
    out->bracketOpen = true;
    // On a direct blit, dest and source stay unset and the caller makes the copy.
    if (Surface2DLock.DirectBlit) {
        out->directBlit = true;
        return 0;
    }
    out->dest = Surface2DLock.DestImage;
    out->source = request.piece ? Surface2DLock.SourceImage : request.sourceImage;
    // A bad view closes the bracket that is already open before answering -1.
    if (!out->dest || !IsMemImgValid(out->dest) || (request.piece && !out->source)) {
        Close2DDraw(out);
        return -1;
    }
    // Nothing may be drawn outside what is locked.
    RECT area = out->context.DrawArea;
    const RECT locked = Surface2DLock.ClipRect;
    ClipRectToRect(&area, &locked);
    out->context.DrawArea = area;
    return 0;
}

void Close2DDraw(Opened2DDraw* opened) {
    if (opened->bracketOpen) FlushQueuedSurface2DBlt();
    opened->bracketOpen = false;
    if (IsMemImgValid(&opened->sourceView)) ReleaseMemImg(&opened->sourceView);
}
