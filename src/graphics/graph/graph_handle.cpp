// The graph table: creating and deleting graphs, handle lookups, and the
// start and end of graph management.
#include "graphics/graph/graph_handle.h"

#include "font/font.h"
#include "graphics/draw2d/draw_state.h"
#include "graphics/draw2d/surface2d.h"
#include "graphics/graph/movie_graph_link.h"
#include "graphics/graph/surface_data.h"
#include "graphics/graph/texture_piece.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "system/services/log.h"
#include "system/services/memory.h"

GraphHandleTable GraphTable;
// 1 from InitializeGraphManager until TerminateGraphManager; both return 0 at once when it already
// has the state they would set.
int GraphManagerStarted = 0;

namespace {

// Whether the graph manager's start found Direct3D able to hold textures.
int g_Direct3DUsable = 0;

bool DirectDrawOrGdiUp() { return Screen.DirectDraw || Screen.GdiOutputMode; }

// Empties a table, freeing records nothing deleted (none are left when every
// graph was deleted before).
template <class Table, class Release>
void ClearTable(Table& table, Release release) {
    for (int slot = 0; slot < table.End; ++slot) {
        if (!table.Slots[slot]) continue;
        release(*table.Slots[slot]);
        TrackedFree(table.Slots[slot]);
    }
    table.Clear();
}

void FillFormat(GraphRecord& r, int wantTexture, int alphaChannel, int paletteSource) {
    const DrawState& state = GetDrawState();
    GraphFormatBlock& f = r.Format;
    // A texture is made only when asked for, when the drawing state allows Direct3D, when startup
    // found Direct3D usable and when not in software drawing mode.
    f.TextureFlag = wantTexture && state.UseDirect3D && g_Direct3DUsable && !Screen.SoftwareDrawMode ? 1 : 0;
    // CreateDrawValid == 1 makes a drawable graph and drops both alpha flags, whatever was asked.
    if (state.CreateDrawValid == 1) {
        f.DrawValid = 1;
        f.AlphaChFlag = 0;
        f.AlphaTestFlag = 0;
    } else {
        f.DrawValid = 0;
        f.AlphaChFlag = alphaChannel ? 1 : 0;
        f.AlphaTestFlag = state.CreateAlphaTest ? 1 : 0;
    }
    const int surfaceBits = SurfaceBitsOrDefault();
    if (f.TextureFlag) {
        // Texture depth is the requested depth if set, else 32 with an alpha channel, else the
        // surface default; 2D surfaces always use the default under GDI output.
        f.ColorBitDepth = static_cast<uint8_t>(state.CreateColorBitDepth ? state.CreateColorBitDepth
                                               : alphaChannel == 1       ? 32
                                                                         : surfaceBits);
        f.SystemMemFlag = 0;
        f.PaletteSourceFlag = 0;
        f.UnmanagedTextureFlag = state.CreateUnmanagedTexture ? 1 : 0;
    } else {
        f.ColorBitDepth = static_cast<uint8_t>(
            state.CreateColorBitDepth == 0 || Screen.GdiOutputMode ? surfaceBits : state.CreateColorBitDepth);
        f.SystemMemFlag = state.CreateSystemMem ? 1 : 0;
        f.PaletteSourceFlag = paletteSource ? 1 : 0;
        f.UnmanagedTextureFlag = 0;
    }
}

}  // namespace

int IsGraphDirect3DUsable() { return g_Direct3DUsable; }

int InitializeGraphManager() {
    if (GraphManagerStarted == 1) return 0;
    WriteLog("グラフィック管理系の初期化を行います\n");
    IncreaseLogIndent();
    // Tables are emptied before the started flag is set, and Direct3D counts as unusable until
    // G_D3D_ResetTextureGraphs answers.
    ClearTable(GraphTable, [](GraphRecord&) {});
    ClearTable(SurfaceDatas, [](SurfaceDataRecord& r) {
        ReleaseObject(r.ZSurface);
        ReleaseObject(r.Surface);
        ReleaseMemImg(&r.Image);
        ReleaseMemImg(&r.ZBufferImage);
    });
    g_Direct3DUsable = 0;
    GraphManagerStarted = 1;
    DeleteAllSurfaces2DIfReady();
    g_Direct3DUsable = G_D3D_ResetTextureGraphs() != -1 ? 1 : 0;
    WriteLog(g_Direct3DUsable ? "３Ｄグラフィック描画機能を使用します\n"
                              : "３Ｄグラフィック描画機能は使用しません\n");
    ResetDrawStateDefaults();
    // Fonts start and end with graph management; the standard font's
    // settings carry over.
    StartupFontSystem();
    DecreaseLogIndent();
    WriteLog("グラフィック管理系の初期化は正常に終了しました\n");
    return 0;
}

int TerminateGraphManager() {
    if (!GraphManagerStarted) return 0;
    // Graphs are deleted before the flag is cleared, because DeleteAllGraphHandles does nothing
    // once it is 0.
    DeleteAllGraphHandles(0);
    ShutdownFontSystem();
    GraphManagerStarted = 0;
    WriteLog("グラフィック管理系の終了処理は正常に終了しました\n");
    return 0;
}

int AddGraphHandle(int width, int height, int wantTexture, GraphRecord** record, int alphaChannel,
                   int paletteSource) {
    if (record) *record = nullptr;
    // A full table and an exhausted heap are answered, not fatal: the
    // caller can go on without the graph.
    const int slot = GraphTable.FreeSlot();
    if (slot < 0) return WriteLog("グラフィックの数が許容量を越えました\n");
    if (width <= 0 || height <= 0 || width > GRAPH_SIZE_MAX || height > GRAPH_SIZE_MAX)
        return WriteLogFormat("グラフィックのサイズが不正です %d x %d", width, height);
    auto* graph = static_cast<GraphRecord*>(TrackedAllocZero(sizeof(GraphRecord)));
    if (!graph) return WriteLog("メモリの確保に失敗しました\n");
    graph->Width = width;
    graph->Height = height;
    graph->MovieHandle = -1;
    FillFormat(*graph, wantTexture, alphaChannel, paletteSource);
    graph->Handle = GraphTable.Insert(slot, graph);
    if (record) *record = graph;
    return graph->Handle;
}

int CreateGraphWithSurfaces(int width, int height, int wantTexture, int alphaChannel, int paletteSource) {
    GraphRecord* graph = nullptr;
    const int handle = AddGraphHandle(width, height, wantTexture, &graph, alphaChannel, paletteSource);
    if (handle < 0) return -1;
    const int made =
        graph->Format.TextureFlag ? CreateGraphSurface3DData(graph) : CreateSurface2DForGraph(graph);
    if (made != 0) {
        // Nothing half-made stays behind.
        DeleteGraphHandle(handle, 0);
        return WriteLog("グラフィックの作成に失敗しました\n");
    }
    return handle;
}

int MakeEmptyGraph(int width, int height, int noTextureFlag) {
    return CreateGraphWithSurfaces(width, height, noTextureFlag == 0 ? 1 : 0,
                                   GetDrawState().CreateAlphaChannel, 0);
}

int DeleteGraphHandle(int graph, int logFlag) {
    GraphRecord* record = GraphTable.Find(graph);
    if (!record) return -1;
    // Order matters: the movie and surfaces go first, the file name is logged while the record
    // still exists, the table entry is removed, the watcher is told, and only then is the record
    // freed.
    DeleteMovieHandle(record->MovieHandle);
    if (record->Format.TextureFlag)
        DeleteGraphSurface3DData(record);
    else
        DeleteGraphSurfaces2D(record);
    if (logFlag) WriteLogFormat("グラフィック %s の削除", record->FileName);
    GraphTable.Remove(GetResourceHandleSlot(graph));
    // The registered int becomes 1 so its holder can see the graph is gone.
    if (record->DeleteNotify) *record->DeleteNotify = 1;
    TrackedFree(record);
    // Drawing must not go on into pixels that are gone.
    if (GetDrawTarget() == graph) SelectDrawTarget(MORVEL_SCREEN_BACK);
    return 0;
}

int DeleteAllGraphHandles(int logFlag) {
    if (!GraphManagerStarted) return 0;
    // Slots are walked directly and each occupied one is deleted through its handle.
    for (int slot = 0; slot < GraphTable.End; ++slot)
        if (GraphTable.Slots[slot]) DeleteGraphHandle(GraphTable.HandleOf(slot), logFlag);
    return 0;
}

int SetGraphDeleteNotify(int graph, int* notify) {
    GraphRecord* record = GraphTable.Find(graph);
    if (!record) return -1;
    record->DeleteNotify = notify;
    // Registering resets the watched int to 0.
    if (notify) *notify = 0;
    return 0;
}

int IsGraphHandleValid(int graph) { return GraphTable.Find(graph) ? 1 : 0; }

int GetGraphDimensions(int graph, int* width, int* height) {
    // The front and back screens answer with the screen size.
    if (graph == MORVEL_SCREEN_FRONT || graph == MORVEL_SCREEN_BACK) return GetScreenSize(width, height);
    const GraphRecord* record = GraphTable.Find(graph);
    if (!record) return -1;
    if (width) *width = record->Width;
    if (height) *height = record->Height;
    return 0;
}

int DeleteGraphSurfaces2D(GraphRecord* graph) {
    if (!DirectDrawOrGdiUp()) return -1;
    int result = 0;
    // Each piece's result is ORed in, and PieceCount becomes 0 even when a deletion failed.
    for (int i = 0; i < graph->PieceCount && i < GRAPH_PIECE_MAX; ++i)
        result |= DeleteSurface2D(graph->PieceHandles[i]);
    graph->PieceCount = 0;
    return result;
}
