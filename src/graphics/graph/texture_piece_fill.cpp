// Pictures into texture pieces. Every transfer is cut to the picture and to
// the piece's own part of its texture first, so no rectangle from a caller
// or a file reaches outside either, and a texture shared with other graphs
// is written only where this piece shows it.
#include <algorithm>

#include "graphics/draw2d/draw_rect.h"
#include "graphics/graph/surface_data.h"
#include "graphics/graph/texture_piece.h"
#include "graphics/screen/screen_state.h"
#include "image/blt_convert.h"
#include "system/services/log.h"

namespace {

// A system-memory texture of the same size and format, the way into a
// texture that cannot be locked; released by the destructor.
struct WorkTexture {
    // Stays null unless Create makes a surface, so a non-null Surface later tells the caller that
    // the work path was taken.
    IDirectDrawSurface7* Surface = nullptr;
    ~WorkTexture() { ReleaseObject(Surface); }
    // Uses the surface data's full texture size and the format chosen by FormatIndex, so a
    // rectangle has the same coordinates here as in the real texture. Returns false when the
    // format is unknown or no surface is made.
    bool Create(const SurfaceDataRecord& data) {
        const DDPIXELFORMAT* pixelFormat = G_D3D_GetTexturePixelFormat(data.FormatIndex);
        if (!pixelFormat) return false;
        Surface = CreateDirectDrawSurface(data.SurfaceWidth, data.SurfaceHeight,
                                          DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, pixelFormat);
        return Surface != nullptr;
    }
};

}  // namespace

// Pending device drawing is flushed before the texture is touched. Returns -1 when the piece, its
// surface data, the texture's colour format, the surface, the picture's pixels or the source
// rectangle is missing. Returns 0 when clipping leaves nothing to copy. Each other failure logs a
// message and returns what WriteLog returns.
int BltImageToSurface3DData(const GraphImage* image, const GraphImage* alphaImage, const RECT* sourceRect,
                            int destX, int destY, int handle) {
    G_D3D_FlushCurrentDevice();
    const Surface3DData* piece = GetSurface3DData(handle);
    SurfaceDataRecord* data = piece ? GetSurfaceData(piece->Texture) : nullptr;
    const ColorFormat* format = data ? G_D3D_GetTextureColorFormat(data->FormatIndex) : nullptr;
    if (!format || !data->Surface || !image || !image->Pixels || !sourceRect) return -1;
    const bool hasAlpha = alphaImage && alphaImage->Pixels;
    // With an alpha image, only the area both images cover is read. For example, a 100x80 picture
    // with a 64x100 alpha image gives 64x80.
    const int sourceWidth = hasAlpha ? std::min(image->Width, alphaImage->Width) : image->Width;
    const int sourceHeight = hasAlpha ? std::min(image->Height, alphaImage->Height) : image->Height;
    // The piece's own part of the texture. For example, TextureX 4 with Width 60 gives left 4 and
    // right 64. Pixels outside it may be shown by other graphs that share the texture.
    const RECT bounds = {piece->TextureX, piece->TextureY, piece->TextureX + piece->Width,
                         piece->TextureY + piece->Height};
    RECT source = *sourceRect;
    int x = destX, y = destY;
    // The source rectangle and x/y are moved together. A false result means nothing is left to
    // copy, and that counts as success.
    if (!ClipImageTransfer(source, x, y, sourceWidth, sourceHeight, bounds)) return 0;
    // The destination is the same size as the clipped source, at the clipped position.
    RECT dest = {x, y, x + source.right - source.left, y + source.bottom - source.top};

    // A texture that cannot be locked is written through a work texture and
    // the device's load; either failing is answered, not fatal.
    WorkTexture work;
    IDirectDrawSurface7* target = data->Surface;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    // Only the destination rectangle is locked, so desc.lpSurface points at its top-left corner.
    RECT lockRect = dest;
    if (FAILED(target->Lock(&lockRect, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr))) {
        if (!work.Create(*data)) return WriteLog("テンポラリテクスチャサーフェスの作成に失敗しました\n");
        target = work.Surface;
        // The descriptor is cleared and sized again before the second Lock.
        desc = DDSURFACEDESC2{};
        desc.dwSize = sizeof desc;
        if (FAILED(target->Lock(&lockRect, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr)))
            return WriteLog("テンポラリテクスチャサーフェスのロックに失敗しました\n");
    }
    // Converts the clipped source from the picture's format (and the alpha image's, when given)
    // into the texture's format, using the surface data's colour key and the current dither mode.
    BltConvertColor(desc.lpSurface, static_cast<int>(desc.lPitch), format, image->Pixels, image->Pitch,
                    &image->Format, hasAlpha ? alphaImage->Pixels : nullptr, hasAlpha ? alphaImage->Pitch : 0,
                    hasAlpha ? &alphaImage->Format : nullptr, 0, 0, &source, 0, 1, data->ColorKey,
                    GetColorDitherMode(), 0, 0, 0, 0);
    target->Unlock(&lockRect);
    // The work texture has the real texture's size, so dest in it is loaded to the same (x, y) in
    // the real one.
    if (work.Surface) {
        data->Surface->Restore();
        IDirect3DDevice7* device = G_D3D_GetDevice();
        POINT at = {x, y};
        if (!device || FAILED(device->Load(data->Surface, &at, work.Surface, &dest, 0)))
            return WriteLog(
                "作業用テクスチャサーフェスから描画用テクスチャサーフェスへの画像転送に失敗しました\n");
    }
    // Runs on both paths, after the pixels are in place.
    ApplySurfaceColorKey(piece->Texture);
    return 0;
}

// Picture pixel (x + X, y + Y) lands at graph pixel (X, Y). Each piece takes its own rectangle,
// copied to its TextureX/TextureY. For example, x 10 with a piece at X 64 and width 64 reads
// picture columns 74 to 138. The first failing piece stops the loop with -1, and pieces already
// written keep their new pixels.
int BltImageToGraphSurface3DData(const GraphImage* image, const GraphImage* alphaImage, int x, int y,
                                 GraphRecord* graph) {
    if (!graph) return -1;
    for (int i = 0; i < graph->PieceCount && i < GRAPH_PIECE_MAX; ++i) {
        const Surface3DData* piece = GetSurface3DData(graph->PieceHandles[i]);
        if (!piece) return -1;
        // The sums are made in 64 bits so a large x or y cannot overflow int before RectFrom64.
        const RECT source =
            RectFrom64(int64_t{x} + piece->X, int64_t{y} + piece->Y, int64_t{x} + piece->X + piece->Width,
                       int64_t{y} + piece->Y + piece->Height);
        if (BltImageToSurface3DData(image, alphaImage, &source, piece->TextureX, piece->TextureY,
                                    graph->PieceHandles[i]) != 0)
            return -1;
    }
    return 0;
}

// Places sourceRect at graph point (destX, destY) and gives each piece only its overlap. For
// example, destX 50 and width 100 cover graph columns 50 to 150. A piece at X 64 with width 64
// then gets columns 64 to 128, read from sourceRect.left + 14 to + 78 and written at its TextureX
// + 0.
int BltImageRectToGraphSurface3DData(const GraphImage* image, const GraphImage* alphaImage,
                                     const RECT* sourceRect, int destX, int destY, GraphRecord* graph) {
    if (!graph || !sourceRect) return -1;
    const int64_t width = int64_t{sourceRect->right} - sourceRect->left;
    const int64_t height = int64_t{sourceRect->bottom} - sourceRect->top;
    for (int i = 0; i < graph->PieceCount && i < GRAPH_PIECE_MAX; ++i) {
        const Surface3DData* piece = GetSurface3DData(graph->PieceHandles[i]);
        if (!piece) return -1;
        const int64_t left = std::max<int64_t>(destX, piece->X), top = std::max<int64_t>(destY, piece->Y);
        const int64_t right = std::min<int64_t>(destX + width, piece->X + piece->Width);
        const int64_t bottom = std::min<int64_t>(destY + height, piece->Y + piece->Height);
        // A piece outside the rectangle is skipped, not an error. A negative width or height skips
        // every piece, and the function still returns 0.
        if (right <= left || bottom <= top) continue;
        const RECT source =
            RectFrom64(sourceRect->left + (left - destX), sourceRect->top + (top - destY),
                       sourceRect->left + (right - destX), sourceRect->top + (bottom - destY));
        if (BltImageToSurface3DData(image, alphaImage, &source, piece->TextureX + int(left - piece->X),
                                    piece->TextureY + int(top - piece->Y), graph->PieceHandles[i]) != 0)
            return -1;
    }
    return 0;
}
