// The drawing state that every draw reads: where it may draw, how it blends,
// how bright, and through which blend graph. Owned by the graphics core.
#pragma once
#include <cstdint>

#include "morvel.h"  // SetDrawBlendState, SetDrawBrightnessRGB
#include "platform/win32.h"

struct DrawState {
    RECT DrawArea;              // clip rectangle of later draws; right and bottom exclusive
    int BlendMode;              // stored as given; the software renderer draws 0-4, 10 and 11
    int BlendParam;             // 0..255
    uint32_t DrawBright;        // 0x00RRGGBB; 0x00FFFFFF draws unscaled
    int BlendGraph;             // graph handle of the blend graph, or -1 for none
    int BlendGraphBorderParam;  // 0..255
    int BlendGraphBorderRange;  // 0..255
};

// The one drawing state of the engine.
DrawState& GetDrawState();

// SetDrawBlendState and SetDrawBrightnessRGB are public operations (morvel.h).
// Sets the draw brightness from 0x00RRGGBB; byte 3 is cleared. Returns 0.
int SetDrawBrightnessPacked(uint32_t rgb);
// Sets the draw area: corners ordered, then clamped into a target of the given
// size. Returns 0.
int SetDrawAreaWithin(int left, int top, int right, int bottom, int targetWidth, int targetHeight);
// Sets the blend graph (-1 for none) and its border, each clamped to 0..255;
// the border table is made from them for each draw (memimg_context.h).
// Returns 0, or -1 for a handle that is not a graph.
int SetBlendGraphState(int graphHandle, int borderParam, int borderRange);
