/*
 * Turns the shared drawing state (draw area, blend mode and parameter, brightness) into a fresh
 * software-renderer context. A blend-graph border table is built only when a blend image is given.
 */
#include "graphics/memimg_context.h"

#include "graphics/draw_state.h"

MemImgDrawContext MakeMemImgDrawContext(const MEMIMG* blendGraph) {
    const DrawState& state = GetDrawState();
    MemImgDrawContext context;
    context.DrawArea = state.DrawArea;
    context.BlendMode = state.BlendMode;
    context.BlendParam = state.BlendParam;
    context.DrawBright = state.DrawBright;
    context.BlendGraph = blendGraph;
    if (blendGraph)
        context.BlendGraphBorder =
            BuildBlendGraphBorderTable(state.BlendGraphBorderParam, state.BlendGraphBorderRange);
    return context;
}
