// Process-wide lookup tables of the software renderer's per-pixel arithmetic.
// They replace every division by 255 or 63 in the pixel loops.
#pragma once
#include <cstdint>

// Row n, entry i: n * i / 255, truncated.
extern int32_t BlendMulTable[256][256];
// Row n, entry j (0..510): n * (j - 255) / 255, truncated toward zero.
// Renderers index a row from its entry 255 by a signed difference -255..255.
extern int32_t BlendDiffTable[256][512];
// Block j, row n, entry k: (n * j + k * (63 - j)) / 63, truncated.
extern uint8_t BlendLerp6Table[64][64][64];
// Blend-graph mask value -> opacity 0..255; rebuilt when the blend graph changes.
extern uint8_t BlendGraphBorderTable[256];

// Fills the multiply, difference and 6-bit interpolation tables. Returns 0.
int BuildMemImgBlendTables();
// Fills BlendGraphBorderTable for a border parameter and range, each 0..255.
void BuildBlendGraphBorderTable(int borderParam, int borderRange);
