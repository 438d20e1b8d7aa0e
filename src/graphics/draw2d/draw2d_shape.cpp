// Boxes, lines, circles and the clear on the 2D path.
#include <algorithm>

#include "graphics/draw2d/draw2d.h"
#include "graphics/draw2d/draw2d_target.h"
#include "graphics/draw2d/draw_rect.h"
#include "graphics/draw2d/draw_state.h"
#include "graphics/draw2d/surface2d.h"
#include "graphics/graph/surface_data.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "graphics/screen/shell_link.h"
#include "image/color_format.h"
#include "softrender/draw/memimg_draw.h"
#include "softrender/draw/memimg_transfer.h"

namespace {

// The far depth every clear writes.
constexpr uint32_t kFarDepth = 0xFFFF;

// rawWrite marks values that are stored as ready pixels. colours[0] points at the caller's colour,
// and the lambdas read that same variable by reference, so they see any conversion the open makes
// in place.
Draw2DRequest PrimitiveRequest(RECT lockRect, uint32_t* colour) {
    Draw2DRequest request;
    request.lockRect = lockRect;
    request.rawWrite = true;
    request.colours[0] = colour;
    return request;
}

}  // namespace

int G_2D_FillBox(int left, int top, int right, int bottom, uint32_t colour) {
    // The lock uses the ordered box; the renderer gets the corners as given. Example: (10, 20, 4,
    // 8) locks 4, 8, 10, 20.
    return Run2DDraw(PrimitiveRequest(OrderedRect(left, top, right, bottom), &colour),
                     [&](const MemImgDrawContext& context, MEMIMG* dest, const MEMIMG*) {
                         const RECT rect = {left, top, right, bottom};
                         DrawMemImgFillRect(context, dest, &rect, colour);
                     });
}

int G_2D_DrawLine(int x1, int y1, int x2, int y2, uint32_t colour) {
    // The renderer stops a line one pixel short of its end, so a line whose
    // ends meet has no pixel.
    if (!IsSoftware2DDrawing() && x1 == x2 && y1 == y2) return 0;
    // Both end pixels are inside the lock. Example: (5, 5) to (2, 9) locks 2, 5, 6, 10.
    const RECT lock = RectFrom64(std::min(x1, x2), std::min(y1, y2), int64_t{std::max(x1, x2)} + 1,
                                 int64_t{std::max(y1, y2)} + 1);
    return Run2DDraw(PrimitiveRequest(lock, &colour),
                     [&](const MemImgDrawContext& context, MEMIMG* dest, const MEMIMG*) {
                         DrawMemImgLine(context, dest, x1, y1, x2, y2, colour);
                     });
}

int G_2D_DrawCircle(int cx, int cy, int radius, uint32_t colour, int fillFlag) {
    // A negative radius draws nothing and answers 0.
    if (radius < 0) return 0;
    // Radius 0 is the centre pixel on either destination, so software and
    // DirectDraw drawing agree.
    const int64_t r = int64_t{radius} + 1;
    const RECT lock = RectFrom64(cx - r, cy - r, cx + r, cy + r);
    return Run2DDraw(PrimitiveRequest(lock, &colour),
                     [&](const MemImgDrawContext& context, MEMIMG* dest, const MEMIMG*) {
                         DrawMemImgCircle(context, dest, cx, cy, radius, colour, fillFlag);
                     });
}

namespace {

// Packs the background colour at full alpha in the given pixel format.
uint32_t PackedBackground(const ColorFormat* format) {
    return PackColorValue(format, BackgroundColor.Red, BackgroundColor.Green, BackgroundColor.Blue, 255);
}

// A zeroed effect block with dwSize set, which DirectDraw blits require.
DDBLTFX FillEffect() {
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    return fx;
}

// A graph that is the draw target while DirectDraw draws: a software image
// is filled (not blended: a clear replaces what was there), a DirectDraw
// surface takes fill blits. Only the graph's own rectangle of a surface it
// shares with others is cleared.
int ClearGraphTarget(int target) {
    const GraphRecord* graph = GetGraphRecord(target);
    // Texture graphs answer 0 without a clear. Only the first piece's rectangle is cleared.
    if (!graph || graph->Format.TextureFlag) return 0;
    const Surface2DRecord* piece = GetSurface2DRecord(graph->PieceHandles[0]);
    SurfaceDataRecord* data = piece ? GetSurfaceData(piece->SurfaceDataHandle) : nullptr;
    if (!data) return -1;
    // The rectangle is in surface coordinates: the piece's offset inside its surface data plus its
    // size.
    const RECT rect = {piece->SurfaceX, piece->SurfaceY, piece->SurfaceX + piece->PieceWidth,
                       piece->SurfaceY + piece->PieceHeight};
    // A software-backed graph has its depth image filled first, then its colour image in that
    // image's own format. Either image is skipped when it is invalid.
    if (data->MemImgBacked) {
        if (IsMemImgValid(&data->ZBufferImage)) FillMemImg(&data->ZBufferImage, &rect, kFarDepth);
        if (IsMemImgValid(&data->Image))
            FillMemImg(&data->Image, &rect, PackedBackground(data->Image.Base->PixelFormat));
        return 0;
    }
    DDBLTFX fx = FillEffect();
    RECT fill = rect;
    // One effect block serves both fills: first a depth fill of the Z surface, then a colour fill,
    // each with DDBLT_WAIT.
    if (data->ZSurface) {
        fx.dwFillDepth = kFarDepth;
        data->ZSurface->Blt(&fill, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, &fx);
    }
    if (data->Surface) {
        fx.dwFillColor = MakeColorCode(BackgroundColor.Red, BackgroundColor.Green, BackgroundColor.Blue);
        data->Surface->Blt(&fill, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    }
    return 0;
}

}  // namespace

int G_2D_ClearScreen() {
    // Pending Direct3D work is flushed first, so it cannot land on top of the cleared picture.
    G_D3D_FlushAndEndScene();
    if (!Screen.DirectDraw && !Screen.GdiOutputMode) return -1;
    if (IsSoftware2DDrawing()) {
        MEMIMG* image = SoftwareTargetImage();
        if (!image) return -1;
        FillMemImg(image, nullptr, PackedBackground(image->Base->PixelFormat));
        // The software Z image is filled only when marked touched, and the mark is then reset.
        if (Screen.ZImageTouched && IsMemImgValid(&Screen.ZImage)) {
            FillMemImg(&Screen.ZImage, nullptr, kFarDepth);
            Screen.ZImageTouched = 0;
        }
        return 0;
    }
    const int target = GetDrawState().DrawTarget;
    // Any target other than the two screens is cleared as a graph.
    if (target != MORVEL_SCREEN_FRONT && target != MORVEL_SCREEN_BACK) return ClearGraphTarget(target);
    if (!Screen.DrawTargetSurface) return -1;
    const RECT whole = {0, 0, ScreenWidthOrDefault(), ScreenHeightOrDefault()};
    RECT rect = whole;
    // For the front screen in window mode, the colour fill covers the screen's place on the
    // desktop instead of the origin rectangle.
    if (target == MORVEL_SCREEN_FRONT && ShellLink().IsWindowMode()) GetScreenRectOnDesktop(&rect);
    DDBLTFX fx = FillEffect();
    fx.dwFillColor = MakeColorCode(BackgroundColor.Red, BackgroundColor.Green, BackgroundColor.Blue);
    Screen.DrawTargetSurface->Blt(&rect, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    if (Screen.ZBufferSurface) {
        // Depth is filled over the whole screen size, not the desktop rectangle.
        RECT depthRect = whole;
        fx.dwFillDepth = kFarDepth;
        Screen.ZBufferSurface->Blt(&depthRect, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, &fx);
    }
    return 0;
}
