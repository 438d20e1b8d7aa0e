// Until graph loading and surface management exist: the three record tables
// and their look-ups, which the draws read. Nothing adds records to them yet
// but the tests; no 2D draw on DirectDraw surfaces can be prepared and no
// graph shows a movie.
#include "graphics/movie_graph_standin.h"
#include "graphics/surface2d.h"
#include "graphics/surface_data.h"

#include "graphics/draw_state.h"

GraphHandleTable GraphTable;
Surface2DTable Surface2Ds;
SurfaceDataTable SurfaceDatas;
Surface2DLockState Surface2DLock;

GraphRecord* GetGraphRecord(int graph) { return GraphTable.Find(graph); }
Surface2DRecord* GetSurface2DRecord(int piece) { return Surface2Ds.Find(piece); }
SurfaceDataRecord* GetSurfaceData(int handle) { return SurfaceDatas.Find(handle); }

MEMIMG* GetBlendGraphMemImg() {
    const GraphRecord* graph = GetGraphRecord(GetDrawState().BlendGraph);
    if (!graph || graph->PieceCount < 1) return nullptr;
    const Surface2DRecord* piece = GetSurface2DRecord(graph->PieceHandles[0]);
    SurfaceDataRecord* data = piece ? GetSurfaceData(piece->SurfaceDataHandle) : nullptr;
    return data && data->MemImgBacked && IsMemImgValid(&data->Image) ? &data->Image : nullptr;
}

int QueueSurface2DBlt(const Surface2DRecord*, int, const RECT*, const RECT*, int, uint32_t*, uint32_t*) {
    return -1;
}
int FlushQueuedSurface2DBlt() { return 0; }
int LockSurfaceData(int, int*, uint8_t**, int, const RECT*, const ColorFormat**) { return -1; }
int UnlockSurfaceData(int, const RECT*) { return 0; }
int GetMovieSurfaceKind(int) { return -1; }
int RefreshMovieFrame(int) { return -1; }
