/*
 * Keeps the engine's single drawing state in one file-local record, with setters that clamp each
 * value before storing it and return 0. The exception is SetBlendGraphState, which refuses any
 * handle but -1. At start the draw area is 0,0 to 640,480, brightness is 0x00FFFFFF and there is
 * no blend graph.
 */
#include "graphics/draw_state.h"

namespace {

DrawState g_drawState = {{0, 0, 640, 480}, 0, 255, 0x00FFFFFF, -1, 0, 0};

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

DrawState& GetDrawState() { return g_drawState; }

int SetDrawBlendState(int blendMode, int blendParam) {
    g_drawState.BlendMode = blendMode;
    g_drawState.BlendParam = Clamp(blendParam, 0, 255);
    return 0;
}

int SetDrawBrightnessRGB(int red, int green, int blue) {
    // Each channel is clamped before packing; e.g. 300, 128, -1 gives 0x00FF8000.
    g_drawState.DrawBright = static_cast<uint32_t>(Clamp(red, 0, 255)) << 16 |
                             static_cast<uint32_t>(Clamp(green, 0, 255)) << 8 |
                             static_cast<uint32_t>(Clamp(blue, 0, 255));
    return 0;
}

int SetDrawBrightnessPacked(uint32_t rgb) {
    g_drawState.DrawBright = rgb & 0x00FFFFFF;
    return 0;
}

// Corners are swapped first, then clamped; e.g. left 700, right -5 in a 640-wide target becomes
// -5, 700 and then 0, 640.
int SetDrawAreaWithin(int left, int top, int right, int bottom, int targetWidth, int targetHeight) {
    if (left > right) {
        const int t = left;
        left = right;
        right = t;
    }
    if (top > bottom) {
        const int t = top;
        top = bottom;
        bottom = t;
    }
    g_drawState.DrawArea.left = Clamp(left, 0, targetWidth);
    g_drawState.DrawArea.top = Clamp(top, 0, targetHeight);
    g_drawState.DrawArea.right = Clamp(right, 0, targetWidth);
    g_drawState.DrawArea.bottom = Clamp(bottom, 0, targetHeight);
    return 0;
}

int SetBlendGraphState(int graphHandle, int borderParam, int borderRange) {
    // Graphs arrive with the graph manager; until then only "none" is a
    // blend graph this state can hold.
    if (graphHandle != -1) return -1;
    // Both border values are clamped before any state is written, so a refused handle leaves the
    // state unchanged.
    borderParam = Clamp(borderParam, 0, 255);
    borderRange = Clamp(borderRange, 0, 255);
    g_drawState.BlendGraph = graphHandle;
    g_drawState.BlendGraphBorderParam = borderParam;
    g_drawState.BlendGraphBorderRange = borderRange;
    return 0;
}
