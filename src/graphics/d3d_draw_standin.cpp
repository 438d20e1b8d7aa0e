// Stand-ins until Direct3D drawing lands: without a Direct3D object every
// draw answers -1 and draws nothing.
#include "graphics/d3d_draw_standin.h"

int G_D3D_DrawGraphAtPoint(int, int, float, float, const GraphRecord*, int, int) { return -1; }
int G_D3D_DrawGraphStretched(int, int, int, int, float, float, float, float, const GraphRecord*, int, int) {
    return -1;
}
int G_D3D_DrawGraphRotated(float, float, double, double, const GraphRecord*, int, int) { return -1; }
int G_D3D_DrawGraphQuad(const float[8], const GraphRecord*, int) { return -1; }
int G_D3D_FillBox(int, int, int, int, uint32_t) { return -1; }
int G_D3D_DrawLine(int, int, int, int, uint32_t) { return -1; }
int G_D3D_DrawCircle(int, int, int, uint32_t, int) { return -1; }
int G_D3D_DrawGraphPolygon(const MemImgVertex*, int, const GraphRecord*, int, int, int) { return -1; }
int G_D3D_ClearDrawTarget() { return 0; }
int G_D3D_GetDrawScreenGraph(int, int, int, int, const GraphRecord*, int) { return -1; }
