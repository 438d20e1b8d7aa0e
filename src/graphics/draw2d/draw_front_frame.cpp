// The parts of the front ends that every draw shares: which path the
// untextured primitives take and the box passes of the subtractive blend on
// Direct3D.
#include "graphics/draw2d/draw_front_frame.h"

#include "graphics/d3d/d3d_graph_draw.h"
#include "graphics/screen/screen_state.h"

bool PrimitivesUseDirect3D() {
    return GetDrawState().UseDirect3D == 1 && G_D3D_IsUsable() && !Screen.SoftwareDrawMode;
}

namespace {

// Direct3D has no subtractive blend. Inverting the destination, adding the
// source and inverting again gives destination minus source: each box pass
// inverts the rectangle (a white box in mode 3's factors), then leaves the
// state in the blend of what comes next.
int InvertingBoxPass(const RECT& rect, int modeAfter) {
    DrawState& state = GetDrawState();
    const uint32_t keptBright = state.DrawBright;
    const int keptParam = state.BlendParam;
    SetDrawBrightnessRGB(255, 255, 255);
    SetDrawBlendState(MORVEL_BLEND_SUB, 255);
    G_D3D_FillBox(rect.left, rect.top, rect.right, rect.bottom, MakeColorCode(255, 255, 255));
    SetDrawBrightnessPacked(keptBright);
    SetDrawBlendState(modeAfter, keptParam);
    return 0;
}

}  // namespace

int BeginBlendMode3BoxPass(const RECT& rect) { return InvertingBoxPass(rect, MORVEL_BLEND_ADD_PASS); }
int EndBlendMode3BoxPass(const RECT& rect) { return InvertingBoxPass(rect, MORVEL_BLEND_SUB); }
