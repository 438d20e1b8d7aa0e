// The graphics core's one current drawing state, handed to the software
// renderer as the context of a draw.
#pragma once

#include "softrender/draw_context.h"

// The current drawing state as a renderer context. blendGraph is the image of
// the state's blend graph, which the caller looks up (null without one); the
// border table is built from the state's border parameter and range only for
// a draw that has one.
MemImgDrawContext MakeMemImgDrawContext(const MEMIMG* blendGraph = nullptr);
