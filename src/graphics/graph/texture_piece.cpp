// The texture piece table, dividing graphs into power-of-two pieces, the
// pieces of derived graphs, the loss checks, and what the Direct3D draws and
// the capture read of a piece.
#include "graphics/graph/texture_piece.h"

#include <algorithm>

#include "graphics/draw2d/draw_state.h"
#include "graphics/graph/surface_data.h"
#include "graphics/screen/screen_state.h"
#include "system/services/log.h"
#include "system/services/memory.h"

// The table of texture pieces. Each piece names one surface data record as its texture and holds a
// reference to it.
Surface3DTable Surface3Ds;

namespace {

// The range of the uint16_t fields every piece position and size is stored in.
bool Fits16(int v) { return v >= 0 && v <= 0xFFFF; }

// The corners in graph pixels, with the texture coordinates of the piece's
// part of its texture.
void FillCornerVertices(Surface3DData& p, int textureWidth, int textureHeight) {
    // Corner order is top-left, top-right, bottom-left, bottom-right. Each is given z 0, rhw 1 and
    // a white diffuse.
    const float left = p.X, top = p.Y, right = float(p.X + p.Width), bottom = float(p.Y + p.Height);
    // Example: TextureX 0, width 100 in a 128-wide texture gives u0 0 and u1 0.78125.
    const float u0 = float(p.TextureX) / float(textureWidth),
                u1 = float(p.TextureX + p.Width) / float(textureWidth);
    const float v0 = float(p.TextureY) / float(textureHeight),
                v1 = float(p.TextureY + p.Height) / float(textureHeight);
    const float xs[4] = {left, right, left, right}, ys[4] = {top, top, bottom, bottom};
    const float us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; ++i)
        p.Vertices[i] = D3DVertexTextured{xs[i], ys[i], 0.0f, 1.0f, 0xFFFFFFFF, us[i], vs[i]};
}

// A corner is on or above the anti-diagonal of the graph when it lies in
// the triangle (top-left, top-right, bottom-left).
void SetDiagonalFlags(Surface3DData& p, int graphWidth, int graphHeight) {
    // The anti-diagonal runs from (0, H) to (W, 0), so a corner is flagged when y <= H - (H/W)x.
    // Example, graph 200×100 (slope 0.5): corner (100, 0) gives 0 <= 50, flagged 1; corner (200,
    // 100) gives 100 <= 0, flagged 0.
    const double slope = double(graphHeight) / double(graphWidth);
    for (int i = 0; i < 4; ++i)
        p.DiagonalFlags[i] =
            double(p.Vertices[i].y) <= double(graphHeight) - slope * double(p.Vertices[i].x) ? 1 : 0;
}

// Deletes only the first count handles, as callers pass the number already made, and clears
// PieceCount.
void DeletePieces(GraphRecord* graph, int count) {
    for (int i = 0; i < count; ++i) DeleteSurface3DData(graph->PieceHandles[i]);
    graph->PieceCount = 0;
}

// A texture size and the graph position of its top-left.
struct PlannedPiece {
    int TextureWidth, TextureHeight, X, Y;
};

bool SquareTexturesOnly() {
    return (D3D.DeviceDesc.dpcTriCaps.dwTextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0;
}

// The graph's pieces row by row; a device that takes only square textures
// gets each oblong piece as squares of its shorter side, the extra squares at
// the end of the list. Squares that would start past the graph's edge are
// left out (they would show nothing). The count, or -1 past the limit.
int PlanPieces(const GraphRecord& graph, PlannedPiece* out) {
    // Reused by every call.
    static int columns[TEXTURE_DIVISION_MAX], rows[TEXTURE_DIVISION_MAX];
    // Drawable graphs ask for a single texture per dimension where the device size allows it.
    const int single = graph.Format.DrawValid ? 1 : 0;
    const int across = CalcTextureDivision(graph.Width, columns, single);
    const int down = CalcTextureDivision(graph.Height, rows, single);
    // Multiplied in 64 bits so large division counts cannot overflow before the limit check.
    if (int64_t{across} * down > GRAPH_PIECE_MAX) return -1;
    int count = 0;
    // Row-major: x and y advance by the previous column and row sizes.
    for (int j = 0, y = 0; j < down; y += rows[j++])
        for (int i = 0, x = 0; i < across; x += columns[i++])
            out[count++] = PlannedPiece{columns[i], rows[j], x, y};
    if (!SquareTexturesOnly()) return count;
    const int planned = count;
    // Only the original entries are split; squares appended here are already square.
    for (int k = 0; k < planned; ++k) {
        PlannedPiece& p = out[k];
        if (p.TextureWidth == p.TextureHeight) continue;
        const bool wide = p.TextureWidth > p.TextureHeight;
        const int side = std::min(p.TextureWidth, p.TextureHeight);
        // Example: a 256×64 piece gives side 64 and extra 3. The entry becomes 64×64, and squares
        // follow at X+64, X+128 and X+192.
        const int extra = std::max(p.TextureWidth, p.TextureHeight) / side - 1;
        const PlannedPiece whole = p;
        p.TextureWidth = p.TextureHeight = side;
        for (int n = 1; n <= extra; ++n) {
            const int x = whole.X + (wide ? n * side : 0), y = whole.Y + (wide ? 0 : n * side);
            if (x >= graph.Width || y >= graph.Height) break;
            if (count >= GRAPH_PIECE_MAX) return -1;
            out[count++] = PlannedPiece{side, side, x, y};
        }
    }
    return count;
}

}  // namespace

// ------------------------------------------------------------ the table

int AddSurface3DData(int textureWidth, int textureHeight, int x, int y, int width, int height, int sourceX,
                     int sourceY, int owner, const Surface3DData* parent, int textureX, int textureY,
                     const GraphFormatBlock& format) {
    // The piece table needs a live Direct3D object before any texture can be made.
    if (!D3D.Direct3D) return WriteLog("３Ｄグラフィックエンジンが初期化されていません\n");
    const int slot = Surface3Ds.FreeSlot();
    if (slot < 0) return WriteLog("３Ｄグラフィックの数が許容量を越えました。\n");
    // A child's texture and source offsets are given relative to its parent and are made absolute
    // here.
    if (parent) {
        textureX += parent->TextureX, textureY += parent->TextureY;
        sourceX += parent->SourceX, sourceY += parent->SourceY;
    }
    // Every position and size is kept in 16 bits, and a piece never shows
    // anything outside its texture.
    if (width <= 0 || height <= 0 || !Fits16(x) || !Fits16(y) || !Fits16(width) || !Fits16(height) ||
        !Fits16(textureX) || !Fits16(textureY) || !Fits16(sourceX) || !Fits16(sourceY))
        return WriteLog("３Ｄグラフィックの範囲が不正です\n");
    // A child uses its parent's texture. If that record is gone, the child fails without a log.
    const SurfaceDataRecord* shared = parent ? GetSurfaceData(parent->Texture) : nullptr;
    if (parent && !shared) return -1;
    // Example: textureX 96 with width 64 in a 128-wide texture reaches 160 and is refused.
    if (shared && (textureX + width > shared->SurfaceWidth || textureY + height > shared->SurfaceHeight))
        return WriteLog("３Ｄグラフィックの範囲が不正です\n");
    if (!shared && (textureX + width > textureWidth || textureY + height > textureHeight))
        return WriteLog("３Ｄグラフィックの範囲が不正です\n");
    auto* piece = static_cast<Surface3DData*>(TrackedAllocZero(sizeof(Surface3DData)));
    if (!piece) return WriteLog("メモリの確保に失敗しました in AddSurface3DData \n");
    int texture = -1;
    // A child adds a reference to the shared texture. Otherwise a new record is made with one
    // reference and TextureFlag forced, keyed on the drawing state's transparent colour.
    if (parent) {
        texture = parent->Texture;
        AddSurfaceDataRef(texture);
    } else {
        GraphFormatBlock textureFormat = format;
        textureFormat.TextureFlag = 1;
        texture =
            AddSurfaceData(1, textureWidth, textureHeight, GetDrawState().TransparentColor, textureFormat);
        // Nothing was inserted yet, so freeing the piece is the whole rollback.
        if (texture < 0) {
            TrackedFree(piece);
            return -1;
        }
    }
    const SurfaceDataRecord* data = GetSurfaceData(texture);
    piece->X = uint16_t(x), piece->Y = uint16_t(y);
    piece->TextureX = uint16_t(textureX), piece->TextureY = uint16_t(textureY);
    piece->SourceX = uint16_t(sourceX), piece->SourceY = uint16_t(sourceY);
    piece->Width = uint16_t(width), piece->Height = uint16_t(height);
    piece->Owner = owner;
    piece->Texture = texture;
    // Texture coordinates are normalised by the record's real size, which for a child is the
    // parent's texture, not the zero sizes passed in.
    FillCornerVertices(*piece, data->SurfaceWidth, data->SurfaceHeight);
    return Surface3Ds.Insert(slot, piece);
}

int DeleteSurface3DData(int handle) {
    Surface3DData* piece = Surface3Ds.Find(handle);
    if (!piece) return -1;
    // Dropping the last reference deletes the texture record, so the last piece out frees it.
    if (ReleaseSurfaceDataRef(piece->Texture) == 0) DeleteSurfaceData(piece->Texture);
    Surface3Ds.Remove(GetResourceHandleSlot(handle));
    // The holder's flag is set before the piece memory is freed.
    if (piece->DeleteNotify) *piece->DeleteNotify = 1;
    TrackedFree(piece);
    return 0;
}

Surface3DData* GetSurface3DData(int piece) { return Surface3Ds.Find(piece); }
Surface3DData* LookupSurface3DData(int piece) { return Surface3Ds.Find(piece); }

// Unlocking goes through the piece's texture record, so nesting is shared by every piece of that
// texture.
int UnlockSurface3DData(int handle, const RECT* rect) {
    const Surface3DData* piece = Surface3Ds.Find(handle);
    return piece ? UnlockSurfaceData(piece->Texture, rect) : -1;
}

// ------------------------------------------------------------ division

int CalcTextureDivision(int length, int* pieces, int singleTexture) {
    // least is the larger of the device minimum and 32.
    const int minSize = D3D.MinTextureSize, maxSize = D3D.MaxTextureSize;
    const int least = minSize > 32 ? minSize : 32;
    // Short lengths get one piece, halved from least while it stays above the device minimum and
    // still covers the length. Example, minimum 1: length 10 gives 16, length 20 stays 32.
    if (length <= least) {
        int p = least;
        while (p > minSize && p / 2 >= length) p /= 2;
        pieces[0] = p;
        return 1;
    }
    int largest = maxSize;
    // For multi-texture graphs with a screen no wider than the maximum, pieces are capped at the
    // smallest power of two from 8 up that covers the screen width. Example: 800 gives 1024.
    if (!singleTexture && Screen.ScreenWidth <= maxSize) {
        largest = 8;
        while (largest < Screen.ScreenWidth) largest *= 2;
    }
    int p = largest;
    while (p > length && p > least) p /= 2;
    // Example, largest 1024, length 300, narrower than the screen: p halves to 256, and since 512
    // fits, one 512 piece covers it.
    if ((singleTexture || length < Screen.ScreenWidth) && 2 * p <= largest) {
        pieces[0] = p >= length ? p : 2 * p;
        return 1;
    }
    int count = 0, remaining = length;
    for (;;) {
        // The count is bounded: every piece but the last is at least as long
        // as the least size, which is at least 32.
        if (count >= TEXTURE_DIVISION_MAX) return TEXTURE_DIVISION_MAX;
        pieces[count++] = p;
        remaining -= p;
        if (remaining <= 0) break;
        // A remainder over three quarters of p is covered by doubling the last piece instead of
        // adding more.
        if (remaining > 3 * p / 4 && p < largest) {
            pieces[count - 1] = 2 * p;
            break;
        }
        while (remaining < p && p > least) p /= 2;
    }
    // Two equal trailing pieces merge into one when the doubled size still fits.
    if (count >= 2 && pieces[count - 1] == pieces[count - 2] && 2 * pieces[count - 1] <= largest) {
        pieces[count - 2] *= 2;
        --count;
    }
    return count;
}

// ------------------------------------------------------------ graphs

int CreateGraphSurface3DData(GraphRecord* graph) {
    if (!D3D.Direct3D || !graph) return -1;
    static PlannedPiece planned[GRAPH_PIECE_MAX];
    const int count = PlanPieces(*graph, planned);
    // A plan over the piece limit is logged, and nothing is made.
    if (count < 0) return WriteLogFormat("エラー：画像の分割数が最大数の %d を超えました", GRAPH_PIECE_MAX);
    graph->PieceCount = 0;
    for (int k = 0; k < count; ++k) {
        const PlannedPiece& p = planned[k];
        // The texture keeps its planned size, but the piece shows only what lies inside the graph.
        // Example: a 512 texture on a 300-wide graph gives width 300.
        const int width = std::min(p.TextureWidth, graph->Width - p.X);
        const int height = std::min(p.TextureHeight, graph->Height - p.Y);
        // A piece's source position is its graph position. Each gets its own texture at offset 0.
        const int handle = AddSurface3DData(p.TextureWidth, p.TextureHeight, p.X, p.Y, width, height, p.X,
                                            p.Y, graph->Handle, nullptr, 0, 0, graph->Format);
        if (handle < 0) {
            // Pieces made so far are deleted, so a failure leaves the graph with none.
            DeletePieces(graph, k);
            return -1;
        }
        graph->PieceHandles[k] = handle;
        SetDiagonalFlags(*Surface3Ds.Find(handle), graph->Width, graph->Height);
    }
    // Set only after every piece exists.
    graph->PieceCount = count;
    return 0;
}

int DeleteGraphSurface3DData(GraphRecord* graph) {
    if (!graph) return 0;
    DeletePieces(graph, std::min(graph->PieceCount, GRAPH_PIECE_MAX));
    return 0;
}

int G_D3D_DeriveGraphTextures(GraphRecord* graph, int x, int y, int width, int height,
                              const GraphRecord* source) {
    if (!graph || !source) return -1;
    // Pending Direct3D drawing is flushed before textures are shared.
    G_D3D_FlushAndEndScene();
    // Cleared first, so the failure path deletes only pieces made by this call.
    graph->PieceCount = 0;
    // The rectangle lies inside the source, so no piece shows anything the
    // source does not.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || int64_t{x} + width > source->Width ||
        int64_t{y} + height > source->Height)
        return -1;
    const int sources = std::min(source->PieceCount, GRAPH_PIECE_MAX);
    // (px, py) is the piece's place in the new graph. (tx, ty) is the offset inside the parent
    // piece, which AddSurface3DData makes absolute for both texture and source.
    auto add = [&](const Surface3DData* parent, int px, int py, int w, int h, int tx, int ty) {
        const int handle =
            AddSurface3DData(0, 0, px, py, w, h, tx, ty, graph->Handle, parent, tx, ty, graph->Format);
        if (handle < 0) return false;
        graph->PieceHandles[graph->PieceCount++] = handle;
        SetDiagonalFlags(*Surface3Ds.Find(handle), graph->Width, graph->Height);
        return true;
    };
    // A source with no pieces cannot be derived from.
    bool made = sources > 0;
    if (sources == 1) {
        const Surface3DData* parent = Surface3Ds.Find(source->PieceHandles[0]);
        made = parent && add(parent, 0, 0, width, height, x, y);
    } else {
        for (int i = 0; i < sources && made; ++i) {
            const Surface3DData* parent = Surface3Ds.Find(source->PieceHandles[i]);
            if (!parent) {
                made = false;
                break;
            }
            // Each parent piece's area is intersected with the rectangle in source coordinates.
            // Example: rectangle x 200, width 100 against a parent at X 256, width 44 gives a
            // child at px 56, width 44, parent offset 0.
            const int left = std::max(x, int(parent->X)), top = std::max(y, int(parent->Y));
            const int right = std::min(x + width, parent->X + parent->Width);
            const int bottom = std::min(y + height, parent->Y + parent->Height);
            if (right <= left || bottom <= top) continue;
            made =
                add(parent, left - x, top - y, right - left, bottom - top, left - parent->X, top - parent->Y);
        }
    }
    if (!made) {
        DeletePieces(graph, graph->PieceCount);
        return -1;
    }
    return 0;
}

int FillSurface3DData(const Surface3DData* piece, int r, int g, int b, int a, int depthToo) {
    SurfaceDataRecord* data = piece ? GetSurfaceData(piece->Texture) : nullptr;
    const ColorFormat* format = data ? G_D3D_GetTextureColorFormat(data->FormatIndex) : nullptr;
    // Only records with a surface and a texture colour format can be filled.
    if (!format || !data->Surface) return -1;
    // A texture shared with other graphs is filled only where this piece
    // shows it.
    RECT rect = {piece->TextureX, piece->TextureY, piece->TextureX + piece->Width,
                 piece->TextureY + piece->Height};
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    // When asked, and when a Z buffer exists, the same rectangle gets a depth fill before the
    // colour fill.
    if (depthToo && data->ZSurface) {
        fx.dwFillDepth = 0xFFFF;
        data->ZSurface->Blt(&rect, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, &fx);
    }
    fx.dwFillColor = PackColorValue(format, r, g, b, a);
    return FAILED(data->Surface->Blt(&rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx)) ? -1 : 0;
}

int FillGraphSurface3DData(GraphRecord* graph, int r, int g, int b, int a) {
    if (!graph || !Screen.DirectDraw) return -1;
    // Pending draws are flushed so none land after the fill.
    G_D3D_FlushAndEndScene();
    for (int i = 0; i < graph->PieceCount && i < GRAPH_PIECE_MAX; ++i)
        if (FillSurface3DData(Surface3Ds.Find(graph->PieceHandles[i]), r, g, b, a, 0) != 0) return -1;
    return 0;
}

// ------------------------------------------------------------ loss

int CheckGraphSurface3DDataLost(const GraphRecord* graph) {
    if (!graph) return -1;
    int result = 0;
    for (int i = 0; i < graph->PieceCount && i < GRAPH_PIECE_MAX; ++i) {
        const Surface3DData* piece = Surface3Ds.Find(graph->PieceHandles[i]);
        if (!piece) return -1;
        // The 0 / -1 results are ORed, so any lost texture makes the graph answer -1. A missing
        // piece also answers -1.
        result |= CheckSurfaceLost(piece->Texture);
    }
    return result;
}

int CheckAllSurface3DDataLost() {
    for (int slot = 0; slot < Surface3Ds.End; ++slot)
        if (const Surface3DData* piece = Surface3Ds.Slots[slot]) CheckSurfaceLost(piece->Texture);
    return 0;
}

int G_D3D_DeleteAllTextureGraphs() {
    for (int slot = 0; slot < Surface3Ds.End; ++slot)
        if (Surface3Ds.Slots[slot]) DeleteSurface3DData(Surface3Ds.HandleOf(slot));
    return 0;
}

int G_D3D_ResetTextureGraphs() {
    if (!D3D.Direct3D) return -1;
    return G_D3D_DeleteAllTextureGraphs();
}

int G_D3D_ReleaseAllPieceSurfaces() {
    // Only surface objects go; pieces and records stay for G_D3D_RecreateAllPieceSurfaces.
    for (int slot = 0; slot < Surface3Ds.End; ++slot)
        if (const Surface3DData* piece = Surface3Ds.Slots[slot]) ReleaseSurfaceObjects(piece->Texture);
    return 0;
}

int G_D3D_RecreateAllPieceSurfaces() {
    for (int slot = 0; slot < Surface3Ds.End; ++slot)
        if (const Surface3DData* piece = Surface3Ds.Slots[slot])
            if (CreateSurfaceDataSurface(piece->Texture) == 0) ApplySurfaceColorKey(piece->Texture);
    return 0;
}

// ------------------------------------------------ what the draws read

int G_D3D_GetPieceTexture(const Surface3DData* piece, IDirectDrawSurface7** texture, int* alphaChannel,
                          int* alphaTest) {
    // Each output is optional. Without a record, the texture is null, both flags are 0 and the
    // answer is -1.
    const SurfaceDataRecord* data = piece ? GetSurfaceData(piece->Texture) : nullptr;
    if (texture) *texture = data ? data->Surface : nullptr;
    if (alphaChannel) *alphaChannel = data ? data->Format.AlphaChFlag : 0;
    if (alphaTest) *alphaTest = data ? data->Format.AlphaTestFlag : 0;
    return data ? 0 : -1;
}

const Surface3DData* G_D3D_GetGraphFirstPiece(const GraphRecord* graph) {
    // Only texture graphs with at least one piece have a first piece.
    if (!graph || !graph->Format.TextureFlag || graph->PieceCount < 1) return nullptr;
    return Surface3Ds.Find(graph->PieceHandles[0]);
}

void G_D3D_GetPieceTexCoords(const Surface3DData* piece, float u[2], float v[2]) {
    // u is read from the top corners (left, right) and v from the left corners (top, bottom).
    // piece must not be null.
    u[0] = piece->Vertices[0].u, u[1] = piece->Vertices[1].u;
    v[0] = piece->Vertices[0].v, v[1] = piece->Vertices[2].v;
}

int G_D3D_DescribeCaptureGraph(const GraphRecord* graph, D3DCaptureGraph* out) {
    if (!graph || !out || !graph->Format.TextureFlag) return -1;
    out->Width = graph->Width;
    out->Height = graph->Height;
    out->PieceCount = 0;
    // Capped at the capture structure's size. A piece without a surface stops with -1, leaving
    // PieceCount at the entries filled so far.
    for (int i = 0; i < graph->PieceCount && i < GRAPH_PIECE_MAX && i < D3D_CAPTURE_PIECES; ++i) {
        const Surface3DData* piece = Surface3Ds.Find(graph->PieceHandles[i]);
        const SurfaceDataRecord* data = piece ? GetSurfaceData(piece->Texture) : nullptr;
        if (!data || !data->Surface) return -1;
        D3DCapturePiece& c = out->Pieces[out->PieceCount++];
        c = D3DCapturePiece{piece->X,
                            piece->Y,
                            piece->TextureX,
                            piece->TextureY,
                            piece->Width,
                            piece->Height,
                            data->Surface,
                            data->SurfaceWidth,
                            data->SurfaceHeight,
                            data->FormatIndex,
                            data->Format.AlphaChFlag,
                            data->Format.AlphaTestFlag,
                            data->Format.ColorBitDepth,
                            data->ColorKey,
                            piece->Texture};
    }
    return 0;
}

// The capture keeps the record handle, so the key is reapplied to the record and not to a piece.
int G_D3D_ApplyPieceColorKey(const D3DCapturePiece& piece) { return ApplySurfaceColorKey(piece.SurfaceData); }
