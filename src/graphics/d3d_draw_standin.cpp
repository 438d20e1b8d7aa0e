// Stand-ins until texture graphs exist: every graph draw answers -1 and
// draws nothing.
#include "graphics/d3d_draw_standin.h"

int G_D3D_DrawGraphAtPoint(int, int, float, float, const GraphRecord*, int, int) { return -1; }
int G_D3D_DrawGraphStretched(int, int, int, int, float, float, float, float, const GraphRecord*, int, int) {
    return -1;
}
int G_D3D_DrawGraphRotated(float, float, double, double, const GraphRecord*, int, int) { return -1; }
int G_D3D_DrawGraphQuad(const float[8], const GraphRecord*, int) { return -1; }
int G_D3D_ClearDrawTarget() { return 0; }
