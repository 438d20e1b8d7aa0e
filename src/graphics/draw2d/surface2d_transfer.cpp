// Pictures and movie frames into 2D pieces. Every transfer is cut to the
// picture and to the piece's pixels first, so no rectangle from a caller or
// a file reaches outside either.
#include <algorithm>
#include <cstring>

#include "graphics/draw2d/draw_rect.h"
#include "graphics/draw2d/surface2d.h"
#include "graphics/graph/surface_data.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "image/blt_convert.h"
#include "image/dib_convert.h"
#include "softrender/draw/memimg_transfer.h"
#include "system/services/log.h"
#include "system/services/memory.h"

namespace {

// True when DirectDraw or GDI output is running; each transfer below returns -1 without touching
// anything when neither is.
bool DirectDrawOrGdiUp() { return Screen.DirectDraw || Screen.GdiOutputMode; }

// A DIB section's rows described as a picture of the caller's format.
bool DescribeBitmap(HBITMAP bitmap, const ColorFormat* format, GraphImage* image) {
    BITMAP bm{};
    // GetObjectA fills bm, and bmBits is non-null only for a DIB section, so a bitmap without
    // directly addressable rows is refused with false.
    if (!bitmap || !format || !GetObjectA(bitmap, sizeof bm, &bm) || !bm.bmBits) return false;
    *image = GraphImage{};
    image->Format = *format;
    image->Width = bm.bmWidth;
    image->Height = bm.bmHeight;
    // Rows are rounded up to a multiple of 4 bytes, the DIB row alignment, using the caller's
    // format rather than the bitmap's own bit count; e.g. width 5 at 3 bytes per pixel gives (15 +
    // 3) & ~3 = 16.
    image->Pitch = (bm.bmWidth * format->BytesPerPixel + 3) & ~3;
    image->Pixels = bm.bmBits;
    return true;
}

// The palette entry holding the drawing state's transparent colour becomes
// the image's transparent index (entry 0 when none does).
void FindPaletteTransparentIndex(MEMIMG& image) {
    MemImgBase* base = image.Base;
    const bool wide = base->ImageFormat == MEMIMG_FORMAT_XRGB32;
    const uint32_t key = GetDrawState().TransparentColor;
    // The key's red, green and blue bytes are packed into the image's own colour format with full
    // alpha, so it can be compared directly with the stored palette entries.
    const uint32_t packed = PackColorValue(
        GetMemImgColorFormat(base->ImageFormat, base->UseAlpha, 0), static_cast<int>(key >> 16 & 0xFF),
        static_cast<int>(key >> 8 & 0xFF), static_cast<int>(key & 0xFF), 255);
    uint32_t index = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        // Palette entries are 4 bytes wide in the XRGB32 format and 2 bytes otherwise; only the
        // low 24 or 16 bits are compared, so the alpha byte never decides a match, and the first
        // matching entry wins.
        const uint8_t* e = base->Palette + (wide ? 4 * i : 2 * i);
        const uint32_t value = wide ? (e[0] | e[1] << 8 | e[2] << 16) : (e[0] | e[1] << 8);
        if (value == (wide ? packed & 0xFFFFFF : packed & 0xFFFF)) {
            index = i;
            break;
        }
    }
    // Nothing changes when the index is the same, which also skips rebuilding the run code.
    if (base->TransColor == index) return;
    base->TransColor = index;
    // The run code is rebuilt against the new index only when it exists and is still marked valid.
    if (base->RunCode && base->RunCodeValid) BuildMemImgRunCode(&image, base->RunCode);
}

// 8-bit screens: the picture reaches the surface through GDI.
int TransferThroughGdi(IDirectDrawSurface7* surface, HBITMAP bitmap, int bitmapFlag, const GraphImage* image,
                       const RECT& source, int x, int y) {
    // The memory DC is paired with the surface's DC; each early return releases what was taken
    // before it.
    HDC memoryDc = CreateCompatibleDC(nullptr);
    if (!memoryDc) return -1;
    HDC surfaceDc = nullptr;
    if (FAILED(surface->GetDC(&surfaceDc))) {
        DeleteDC(memoryDc);
        return -1;
    }
    HBITMAP made = nullptr;
    int result = 0;
    if (!bitmapFlag) {
        // Room for the header plus a 256-entry colour table, zeroed, so the converter can describe
        // any bit depth up to a full palette.
        alignas(BITMAPINFO) unsigned char infoBytes[sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)] = {};
        auto* info = reinterpret_cast<BITMAPINFO*>(infoBytes);
        void* rows = nullptr;
        const int converted = image ? ConvertGraphImageToDIB(image, info, &rows, 0, 0) : -1;
        if (converted < 0) {
            result = WriteLog("GraphImage を BMP に変換する処理が失敗しました");
        } else {
            made = CreateDIBGraph(info, rows, 0, nullptr);
            // A result of 1 marks rows as a buffer this code must free once the bitmap has been
            // made from it.
            if (converted == 1) TrackedFree(rows);
            if (!made) result = WriteLog("ＢＭＰデータからＢＭＰハンドルを作成する処理が失敗しました");
        }
        bitmap = made;
    }
    // Any failure above leaves result nonzero and skips the copy, but the DCs are still released
    // below.
    if (result == 0) {
        HGDIOBJ old = SelectObject(memoryDc, bitmap);
        BitBlt(surfaceDc, x, y, source.right - source.left, source.bottom - source.top, memoryDc, source.left,
               source.top, SRCCOPY);
        // The previous object goes back into the memory DC before it is deleted, so the bitmap is
        // not deleted while still selected.
        SelectObject(memoryDc, old);
    }
    surface->ReleaseDC(surfaceDc);
    DeleteDC(memoryDc);
    // Only a bitmap made here is deleted; a caller's bitmap is left to the caller.
    if (made) DeleteObject(made);
    return result;
}

}  // namespace

int TransferImageToSurface2D(const ColorFormat* sourceFormat, HBITMAP bitmap, HBITMAP alphaBitmap,
                             const RECT* sourceRect, int x, int y, int piece, int bitmapFlag,
                             const GraphImage* image, const GraphImage* alphaImage, int redAsAlpha) {
    // A missing piece record or surface data record fails with -1, before any pixels are read.
    if (!DirectDrawOrGdiUp() || !sourceRect) return -1;
    const Surface2DRecord* record = GetSurface2DRecord(piece);
    if (!record) return -1;
    const int dataHandle = record->SurfaceDataHandle;
    SurfaceDataRecord* data = GetSurfaceData(dataHandle);
    if (!data) return -1;

    GraphImage colour{}, alpha{};
    // With bitmapFlag the pixels come from DIB sections read in sourceFormat; otherwise the
    // caller's GraphImage records are copied, so the caller's records are never changed.
    if (bitmapFlag) {
        if (!DescribeBitmap(bitmap, sourceFormat, &colour)) return -1;
        if (alphaBitmap && !DescribeBitmap(alphaBitmap, sourceFormat, &alpha)) return -1;
    } else {
        if (!image || !image->Pixels) return -1;
        colour = *image;
        if (alphaImage) alpha = *alphaImage;
    }
    const bool hasAlpha = alpha.Pixels != nullptr;
    // With an alpha picture, only the area both pictures cover is read; e.g. 100x80 colour with
    // 90x100 alpha reads at most 90x80.
    int sourceWidth = colour.Width, sourceHeight = colour.Height;
    if (hasAlpha) {
        sourceWidth = std::min(sourceWidth, alpha.Width);
        sourceHeight = std::min(sourceHeight, alpha.Height);
    }
    // The piece's own pixels inside the shared surface are all it may write.
    const RECT bounds = {record->SurfaceX, record->SurfaceY, record->SurfaceX + record->PieceWidth,
                         record->SurfaceY + record->PieceHeight};
    RECT source = *sourceRect;
    // Clipping that leaves nothing to copy counts as success and returns 0.
    if (!ClipImageTransfer(source, x, y, sourceWidth, sourceHeight, bounds)) return 0;

    // The path depends on the target: an 8-bit screen with a DirectDraw surface goes through GDI,
    // a memory-image backed surface gets a software transfer, and any other surface is locked and
    // converted directly.
    if (Screen.ScreenColorBits == 8 && data->Surface) {
        if (TransferThroughGdi(data->Surface, bitmap, bitmapFlag, image, source, x, y) != 0) return -1;
    } else if (data->MemImgBacked) {
        if (!IsMemImgValid(&data->Image)) return -1;
        if (TransferGraphImageToMemImg(&colour, hasAlpha ? &alpha : nullptr, &data->Image, source.left,
                                       source.top, source.right - source.left, source.bottom - source.top, x,
                                       y, 1) < 0)
            return -1;
        // After writing into a palette image built from a palette source, the transparent index is
        // found again from the drawing state's transparent colour.
        if (data->Format.PaletteSourceFlag && data->Image.Base->UsePalette && data->Image.Base->Palette)
            FindPaletteTransparentIndex(data->Image);
    } else {
        if (!data->Surface) return -1;
        // The lock covers exactly the destination rectangle, so the pointer DirectDraw returns
        // addresses its top-left corner.
        RECT lockRect = {x, y, x + source.right - source.left, y + source.bottom - source.top};
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        if (FAILED(data->Surface->Lock(&lockRect, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr)))
            return WriteLog("２Ｄサーフェスのロックに失敗しました");
        // Dithering is used only for bitmaps, and red-as-alpha only for GraphImage sources.
        BltConvertColor(desc.lpSurface, static_cast<int>(desc.lPitch), &Screen.ScreenColorFormat,
                        colour.Pixels, colour.Pitch, &colour.Format, nullptr, 0, nullptr, 0, 0, &source, 0, 0,
                        0, bitmapFlag ? GetColorDitherMode() : 0, 0, bitmapFlag ? 0 : redAsAlpha, 0, 0);
        data->Surface->Unlock(&lockRect);
    }
    // The colour key is reapplied after every successful write, on every path.
    ApplySurfaceColorKey(dataHandle);
    return 0;
}

int TransferImageToGraphSurfaces(const ColorFormat* sourceFormat, HBITMAP bitmap, HBITMAP alphaBitmap,
                                 const RECT* sourceRect, int x, int y, GraphRecord* graph, int bitmapFlag,
                                 const GraphImage* image, const GraphImage* alphaImage) {
    if (!DirectDrawOrGdiUp() || !sourceRect || !graph) return -1;
    for (int i = 0; i < graph->PieceCount && i < GRAPH_PIECE_MAX; ++i) {
        const Surface2DRecord* piece = GetSurface2DRecord(graph->PieceHandles[i]);
        if (!piece) return -1;
        // The picture's rectangle placed at (x, y) of the graph, cut to the
        // piece, in the piece's own coordinates.
        RECT source = *sourceRect;
        // px and py give the picture's placement relative to the piece's origin; they are kept in
        // 64 bits so subtracting the piece position cannot overflow.
        long long px = static_cast<long long>(x) - piece->PieceX,
                  py = static_cast<long long>(y) - piece->PieceY;
        // When the picture starts left of the piece, the source's left edge moves right by the
        // overlap; e.g. x = 10, PieceX = 64 gives px = -54, so source.left grows by 54 and px
        // becomes 0.
        if (px < 0) source.left = static_cast<LONG>(source.left - px), px = 0;
        if (py < 0) source.top = static_cast<LONG>(source.top - py), py = 0;
        // A piece the picture starts beyond is skipped.
        if (px >= piece->PieceWidth || py >= piece->PieceHeight) continue;
        // The right edge is cut to what fits in the piece from px; continuing the example with
        // left 54, right 100 and width 64, right = min(100, 54 + 64) = 100.
        source.right =
            static_cast<LONG>(std::min<long long>(source.right, source.left + (piece->PieceWidth - px)));
        source.bottom =
            static_cast<LONG>(std::min<long long>(source.bottom, source.top + (piece->PieceHeight - py)));
        if (source.right <= source.left || source.bottom <= source.top) continue;
        // The first failing piece stops the loop with -1, and pieces already written keep their
        // new pixels.
        if (TransferImageToSurface2D(sourceFormat, bitmap, alphaBitmap, &source,
                                     piece->SurfaceX + static_cast<int>(px),
                                     piece->SurfaceY + static_cast<int>(py), graph->PieceHandles[i],
                                     bitmapFlag, image, alphaImage, 0) != 0)
            return -1;
    }
    return 0;
}

int TransferMovieFrameImageToGraph2D(const GraphImage* frame, int convertFrame, int movieWidth,
                                     int movieHeight, GraphRecord* graph) {
    if (!frame || !frame->Pixels || !graph || graph->PieceCount < 1) return -1;
    // Only the graph's first piece receives the frame.
    const Surface2DRecord* piece = GetSurface2DRecord(graph->PieceHandles[0]);
    SurfaceDataRecord* data = piece ? GetSurfaceData(piece->SurfaceDataHandle) : nullptr;
    if (!data) return -1;
    uint8_t* pixels = nullptr;
    int pitch = 0;
    DDPIXELFORMAT pixelFormat{};
    bool locked = false;
    if (data->Surface) {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        // A DirectDraw surface is locked whole and write-only; otherwise the memory image's own
        // pixels, pitch and pixel format are used.
        if (FAILED(data->Surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr)))
            return WriteLog("ムービーグラフィック転送先サーフェスのロックに失敗しました");
        pixels = static_cast<uint8_t*>(desc.lpSurface);
        pitch = static_cast<int>(desc.lPitch);
        pixelFormat = desc.ddpfPixelFormat;
        locked = true;
    } else {
        if (!IsMemImgValid(&data->Image) || !data->Image.Pixels) return -1;
        const MemImgBase* base = data->Image.Base;
        pixels = data->Image.Pixels;
        pitch = base->Pitch;
        pixelFormat = *GetMemImgDDPixelFormat(base->ImageFormat, base->UseAlpha, base->UsePalette);
        // The pixels are about to change under the run code, so it is marked invalid.
        data->Image.Base->RunCodeValid = 0;
    }
    // Nothing is written beyond the frame or the surface.
    const int width =
        std::min({movieWidth, frame->Width, static_cast<int>(data->SurfaceWidth), graph->Width});
    const int height =
        std::min({movieHeight, frame->Height, static_cast<int>(data->SurfaceHeight), graph->Height});
    if (width > 0 && height > 0) {
        // Rows are copied raw only when no conversion is asked for and the bit counts match; any
        // other case goes through colour conversion.
        if (!convertFrame && static_cast<int>(pixelFormat.dwRGBBitCount) == frame->Format.BytesPerPixel * 8) {
            const size_t rowBytes = static_cast<size_t>(width) * frame->Format.BytesPerPixel;
            for (int row = 0; row < height; ++row)
                std::memcpy(
                    pixels + static_cast<ptrdiff_t>(row) * pitch,
                    static_cast<const uint8_t*>(frame->Pixels) + static_cast<ptrdiff_t>(row) * frame->Pitch,
                    rowBytes);
        } else {
            ColorFormat destFormat{};
            BuildColorFormatFromPixelFormat(&pixelFormat, &destFormat);
            const RECT whole = {0, 0, width, height};
            BltConvertColor(pixels, pitch, &destFormat, frame->Pixels, frame->Pitch, &frame->Format, nullptr,
                            0, nullptr, 0, 0, &whole, 0, 0, 0, GetColorDitherMode(), 0, 0, 0, 0);
        }
    }
    // Only a surface this function locked is unlocked.
    if (locked) data->Surface->Unlock(nullptr);
    return 0;
}
