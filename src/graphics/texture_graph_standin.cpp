// Until the Direct3D side holds graphs: no texture graph can be made, and the
// operations that would touch one answer as a device without textures.
#include "graphics/texture_graph_standin.h"

#include "graphics/graph_load.h"

int G_D3D_ResetTextureGraphs() { return -1; }
int CreateGraphSurface3DData(GraphRecord*) { return -1; }
int DeleteGraphSurface3DData(GraphRecord* graph) {
    if (graph) graph->PieceCount = 0;
    return 0;
}
int G_D3D_DeriveGraphTextures(GraphRecord*, int, int, int, int, const GraphRecord*) { return -1; }
int BltImageToGraphSurface3DData(const GraphImage*, const GraphImage*, int, int, GraphRecord*) { return -1; }
int BltImageRectToGraphSurface3DData(const GraphImage*, const GraphImage*, const RECT*, int, int,
                                     GraphRecord*) {
    return -1;
}
int UpdateMovieSurface3DData(MovieHandleData*, void*) { return 0; }
int CheckGraphSurface3DDataLost(const GraphRecord*) { return 0; }
int G_D3D_IsDrawTargetDrawable() { return 0; }
// Filling a texture graph needs its pieces' textures.
int FillGraphSurface3DData(GraphRecord*, int, int, int, int) { return -1; }
