// The graphics core's one current drawing state, handed to the software
// renderer as the context of a draw.
#pragma once

#include "softrender/draw_context.h"

// The current drawing state as a renderer context. blendGraph is the image of
// the state's blend graph, which the caller looks up (null without one). With
// a blend graph the context points at the border table the core keeps for
// the state's border parameter and range: the context draws with it until
// those change and a context is made again.
void FillMemImgDrawContext(MemImgDrawContext* context, const MEMIMG* blendGraph = nullptr);
MemImgDrawContext MakeMemImgDrawContext(const MEMIMG* blendGraph = nullptr);
