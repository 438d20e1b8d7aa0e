// The text front ends: checks, the choice between drawing straight into the
// target and composing in the font's cache screen first, and the standard
// font's draw.
#pragma once

#include <cstdint>

#include "softrender/draw/memimg.h"

// The two branches of DrawTextWithFontHandle. The Direct3D branch draws a
// texture cache's characters as graph rectangles through the device (-1
// while the draw target cannot take device drawing) and hands other fonts to
// the 2D one. The 2D branch draws on the graphics core's 2D target (the software
// screen, or the DirectDraw target locked over the text), straight or, when
// a blend mode or coverage must apply, composed in the font's cache screen
// and put on through the 2D blit. 0, or -1 when the text cannot be rendered
// or the target cannot be locked.
int G_D3D_DrawText(int x, int y, const char* text, unsigned colour, int fontHandle, unsigned edgeColour,
                   int vertical);
int G_2D_DrawText(int x, int y, const char* text, unsigned colour, int fontHandle, unsigned edgeColour,
                  int vertical);
