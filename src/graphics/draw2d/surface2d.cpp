// The 2D piece table: making pieces over new or shared surface data,
// deleting them, the lost check and fill of a graph's pieces, the blend
// graph's image, and the release and rebuild around a display loss.
#include "graphics/draw2d/surface2d.h"

#include "graphics/draw2d/draw_state.h"
#include "graphics/graph/surface_data.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "system/services/log.h"
#include "system/services/memory.h"

Surface2DTable Surface2Ds;

namespace {

// Every operation here that touches surfaces returns at once, with -1 or 0, unless DirectDraw or
// the GDI output mode is up.
bool DirectDrawOrGdiUp() { return Screen.DirectDraw || Screen.GdiOutputMode; }

// Negative values fail as well, so a stored place or size is never negative and each fits the
// 16-bit fields it is cast into.
bool Fits16(int v) { return v >= 0 && v <= GRAPH_SIZE_MAX; }

// The surface data behind a piece, or null.
SurfaceDataRecord* DataOf(const Surface2DRecord* piece) {
    return piece ? GetSurfaceData(piece->SurfaceDataHandle) : nullptr;
}

// Applies f to the surface data of every live piece; the OR of its answers.
template <class F>
int ForEachPieceData(F f) {
    // With CheckSurfaceLost, one -1 among the answers makes the whole OR -1, since -1 | 0 is -1.
    int result = 0;
    // Surface data shared by several pieces is visited once for each piece that refers to it.
    for (int slot = 0; slot < Surface2Ds.End; ++slot)
        if (const Surface2DRecord* piece = Surface2Ds.Slots[slot]) result |= f(piece->SurfaceDataHandle);
    return result;
}

}  // namespace

int AddSurface2D(int width, int height, int pieceX, int pieceY, int graphHandle,
                 const Surface2DRecord* parent, int surfaceX, int surfaceY, const GraphFormatBlock& format) {
    if (!DirectDrawOrGdiUp()) return WriteLog("ＭＯＲＶＥＬライブラリが初期化されていません\n");
    const int slot = Surface2Ds.FreeSlot();
    if (slot < 0) return WriteLog("２Ｄグラフィックの量が許容量を越えました\n");
    // Positions and sizes are kept in 16 bits, and a piece never reaches
    // outside the pixels it shares.
    if (width <= 0 || height <= 0 || !Fits16(width) || !Fits16(height) || !Fits16(pieceX) ||
        !Fits16(pieceY) || !Fits16(surfaceX) || !Fits16(surfaceY))
        return -1;
    int dataHandle = -1;
    // A child must lie inside the shared record: with a record 256 wide, surfaceX 200 and width 64
    // give 264 > 256, so it is refused.
    if (parent) {
        const SurfaceDataRecord* shared = DataOf(parent);
        if (!shared || surfaceX + width > shared->SurfaceWidth || surfaceY + height > shared->SurfaceHeight)
            return -1;
        dataHandle = parent->SurfaceDataHandle;
    }
    auto* piece = static_cast<Surface2DRecord*>(TrackedAllocZero(sizeof(Surface2DRecord)));
    if (!piece) return WriteLog("メモリの確保に失敗しました in AddSurface2D \n");
    // The shared reference is taken only after the piece memory was allocated, so a failed
    // allocation leaves the count untouched.
    if (parent) {
        AddSurfaceDataRef(dataHandle);
    } else {
        // The new record takes the transparent colour that the drawing state holds at this moment.
        dataHandle = AddSurfaceData(1, width, height, GetDrawState().TransparentColor, format);
        if (dataHandle < 0) {
            // The piece memory is freed on this path, so a failed data creation leaves nothing
            // allocated.
            TrackedFree(piece);
            return WriteLog("メモリの確保に失敗しました in AddSurface2D \n");
        }
    }
    piece->PieceX = static_cast<int16_t>(pieceX);
    piece->PieceY = static_cast<int16_t>(pieceY);
    piece->SurfaceX = static_cast<int16_t>(surfaceX);
    piece->SurfaceY = static_cast<int16_t>(surfaceY);
    piece->PieceWidth = static_cast<int16_t>(width);
    piece->PieceHeight = static_cast<int16_t>(height);
    piece->GraphHandle = graphHandle;
    piece->SurfaceDataHandle = dataHandle;
    return Surface2Ds.Insert(slot, piece);
}

// The flag is cleared now and set to 1 by DeleteSurface2D, so the caller can poll whether the
// piece is gone.
int SetSurface2DDeleteNotify(int piece, int* notify) {
    if (Surface2DRecord* record = Surface2Ds.Find(piece)) {
        record->DeleteNotify = notify;
        if (notify) *notify = 0;
    }
    return 0;
}

int CreateSurface2DForGraph(GraphRecord* graph) {
    if (!DirectDrawOrGdiUp()) return -1;
    const int piece =
        AddSurface2D(graph->Width, graph->Height, 0, 0, graph->Handle, nullptr, 0, 0, graph->Format);
    if (piece < 0) return -1;
    graph->PieceHandles[0] = piece;
    graph->PieceCount = 1;
    return 0;
}

int CreateSurface2DForDividedGraph(GraphRecord* graph, int x, int y, int width, int height,
                                   const GraphRecord* parent) {
    const Surface2DRecord* parentPiece =
        parent && parent->PieceCount > 0 ? Surface2Ds.Find(parent->PieceHandles[0]) : nullptr;
    if (!parentPiece) return -1;
    // The rectangle is the parent's; the shared pixels start where the
    // parent's own piece starts in them.
    const int piece = AddSurface2D(width, height, 0, 0, graph->Handle, parentPiece, parentPiece->SurfaceX + x,
                                   parentPiece->SurfaceY + y, graph->Format);
    if (piece < 0) return -1;
    graph->PieceHandles[0] = piece;
    graph->PieceCount = 1;
    return 0;
}

int DeleteSurface2D(int piece) {
    Surface2DRecord* record = Surface2Ds.Find(piece);
    if (!record) return 0;
    // The surface data is deleted only when this piece held its last reference; other pieces that
    // share it keep it.
    if (ReleaseSurfaceDataRef(record->SurfaceDataHandle) == 0) DeleteSurfaceData(record->SurfaceDataHandle);
    Surface2Ds.Remove(GetResourceHandleSlot(piece));
    // The notify flag is written after the slot is cleared and before the record memory is freed.
    if (record->DeleteNotify) *record->DeleteNotify = 1;
    TrackedFree(record);
    return 0;
}

int DeleteAllSurfaces2D() {
    if (!DirectDrawOrGdiUp()) return -1;
    for (int slot = 0; slot < Surface2Ds.End; ++slot)
        if (Surface2Ds.Slots[slot]) DeleteSurface2D(Surface2Ds.HandleOf(slot));
    return 0;
}

int DeleteAllSurfaces2DIfReady() { return DirectDrawOrGdiUp() ? DeleteAllSurfaces2D() : -1; }

int IsGraphSurfaceLost(const GraphRecord* graph) {
    if (!DirectDrawOrGdiUp()) return -1;
    int result = 0;
    // GRAPH_PIECE_MAX also bounds the loop, so a PieceCount above it reads no further than the
    // handle array.
    for (int i = 0; i < graph->PieceCount && i < GRAPH_PIECE_MAX; ++i) {
        const Surface2DRecord* piece = Surface2Ds.Find(graph->PieceHandles[i]);
        // A single missing piece makes the whole answer -1, whatever the earlier pieces returned.
        if (!piece) return -1;
        result |= CheckSurfaceLost(piece->SurfaceDataHandle);
    }
    return result;
}

int CheckAllSurface2DLost() {
    if (!DirectDrawOrGdiUp()) return -1;
    // The main surfaces are restored before the pieces' surface data is checked.
    RestoreLostMainSurfaces();
    return ForEachPieceData(CheckSurfaceLost);
}

int FillGraphSurfaces(const GraphRecord* graph, int r, int g, int b, int a) {
    if (!DirectDrawOrGdiUp()) return -1;
    // This is called once, before any piece is filled.
    G_D3D_FlushAndEndScene();
    for (int i = 0; i < graph->PieceCount && i < GRAPH_PIECE_MAX; ++i) {
        const Surface2DRecord* piece = Surface2Ds.Find(graph->PieceHandles[i]);
        // This stops at the first failure; pieces filled before it stay filled.
        if (!piece || FillSurfaceData(piece->SurfaceDataHandle, r, g, b, a) != 0) return -1;
    }
    return 0;
}

// All three arguments are ignored, and the result is always 0.
int SetSurface2DBlendTable(int, int, int) { return 0; }

MEMIMG* GetBlendGraphMemImg() {
    // A view of the blend graph's own rectangle that borrows the shared
    // image: it takes no reference, so nothing has to release it.
    static MEMIMG view;
    const int blendGraph = GetDrawState().BlendGraph;
    if (blendGraph == -1) return nullptr;
    const GraphRecord* graph = GetGraphRecord(blendGraph);
    // Texture graphs and graphs without a piece get no software image here.
    if (!graph || graph->Format.TextureFlag || graph->PieceCount < 1) return nullptr;
    const Surface2DRecord* piece = Surface2Ds.Find(graph->PieceHandles[0]);
    SurfaceDataRecord* data = DataOf(piece);
    if (!data || !data->MemImgBacked || !IsMemImgValid(&data->Image)) return nullptr;
    MEMIMG& image = data->Image;
    // When the piece covers the whole image, the image itself is returned and the view is left
    // unchanged.
    if (piece->SurfaceX == 0 && piece->SurfaceY == 0 && piece->PieceWidth == image.Width &&
        piece->PieceHeight == image.Height)
        return &image;
    const int bytes = MemImgBytesPerPixel(image.Base);
    // For example, SurfaceX 10, SurfaceY 4, a pitch of 1024 and 4 bytes per pixel give 4 * 1024 +
    // 10 * 4 = 4136 bytes.
    const ptrdiff_t offset = static_cast<ptrdiff_t>(piece->SurfaceY) * image.Base->Pitch +
                             static_cast<ptrdiff_t>(piece->SurfaceX) * bytes;
    view = image;
    view.Pixels = image.Pixels + offset;
    // The premultiplied pixels, when present, are shifted by the same byte offset as the colour
    // pixels.
    view.PremulPixels = image.PremulPixels ? image.PremulPixels + offset : nullptr;
    view.Width = piece->PieceWidth;
    view.Height = piece->PieceHeight;
    return &view;
}

int ReleaseAllSurface2DImages() {
    if (!DirectDrawOrGdiUp()) return 0;
    // Each piece's result is ignored, and this always returns 0.
    ForEachPieceData(ReleaseSurfaceObjects);
    return 0;
}

int RebuildAllSurface2DImages() {
    if (!DirectDrawOrGdiUp()) return 0;
    ForEachPieceData([](int data) {
        // The colour key is applied only when the surface was made again; a failure is not
        // reported, and 0 is still returned.
        if (CreateSurfaceDataSurface(data) == 0) ApplySurfaceColorKey(data);
        return 0;
    });
    return 0;
}
