/*
 * Fills the renderer's fixed lookup tables, and rebuilds the blend-graph border ramp for a given
 * parameter and range.
 */
#include "softrender/blend_tables.h"

int32_t BlendMulTable[256][256];
int32_t BlendDiffTable[256][512];
uint8_t BlendLerp6Table[64][64][64];
uint8_t BlendGraphBorderTable[256];

int BuildMemImgBlendTables() {
    for (int n = 0; n < 256; ++n) {
        for (int j = 0; j <= 510; ++j) {
            // Example: row 128, entry 0 gives 128 * -255 / 255 = -128.
            BlendDiffTable[n][j] = n * (j - 255) / 255;  // C++ division truncates toward zero
        }
    }
    for (int n = 0; n < 256; ++n) {
        for (int i = 0; i < 256; ++i) {
            BlendMulTable[n][i] = n * i / 255;
        }
    }
    for (int j = 0; j < 64; ++j) {
        for (int n = 0; n < 64; ++n) {
            for (int k = 0; k < 64; ++k) {
                BlendLerp6Table[j][n][k] = static_cast<uint8_t>((n * j + k * (63 - j)) / 63);
            }
        }
    }
    return 0;
}

void BuildBlendGraphBorderTable(int borderParam, int borderRange) {
    // A ramp of slope 256 / (range + 1) that slides toward brighter mask
    // values as the parameter grows.
    const int b = borderRange + 1;
    // Example: parameter 128 with range 255 gives b 256 and a 256, so v equals i and the ramp is
    // the identity. Parameter 0 makes every entry 255.
    const int a = borderParam * (65536 / b + 256) / 256;
    for (int i = 0; i < 256; ++i) {
        int v = i * 256 / b + 256 - a;
        BlendGraphBorderTable[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}
