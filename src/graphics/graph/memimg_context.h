// The graphics core's one current drawing state, handed to the software
// renderer as the context of a draw.
#pragma once

#include "graphics/draw2d/draw_state.h"
#include "softrender/draw/draw_context.h"

// The border table of the state's border parameter and range, which the core
// keeps and rebuilds only when those change.
const BlendGraphBorderTable* KeptBlendGraphBorderTable(const DrawState& state);

// The current drawing state as a renderer context. blendGraph is the image of
// the state's blend graph, which the caller looks up (null without one). With
// a blend graph the context points at the border table the core keeps for
// the state's border parameter and range: the context draws with it until
// those change and a context is made again.
// Inline: every draw fills one, from a handful of state fields.
inline void FillMemImgDrawContext(MemImgDrawContext* context, const MEMIMG* blendGraph = nullptr) {
    const DrawState& state = GetDrawState();
    context->DrawArea = state.DrawArea;
    context->BlendMode = state.BlendMode;
    context->BlendParam = state.BlendParam;
    context->DrawBright = state.DrawBright;
    context->BlendGraph = blendGraph;
    context->BlendGraphBorder = blendGraph ? KeptBlendGraphBorderTable(state) : &kDefaultBlendGraphBorder;
}
MemImgDrawContext MakeMemImgDrawContext(const MEMIMG* blendGraph = nullptr);
