// Lookup tables of the software renderer's per-pixel arithmetic. They replace
// every division by 255 or 63 in the pixel loops.
#pragma once
#include <cstdint>

// The three fixed tables. They depend on nothing, so they are built once per
// process and only read after that.
struct MemImgBlendTables {
    // Row n, entry i: n * i / 255, truncated.
    int32_t BlendMulTable[256][256];
    // Row n, entry j (0..510): n * (j - 255) / 255, truncated toward zero.
    // Renderers index a row from its entry 255 by a signed difference
    // -255..255; entry 511 stays 0.
    int32_t BlendDiffTable[256][512];
    // Block j, row n, entry k: (n * j + k * (63 - j)) / 63, truncated.
    uint8_t BlendLerp6Table[64][64][64];
};

// The tables, filled by whichever thread asks first while any other waits,
// so no draw ever reads them half-built or still zero.
const MemImgBlendTables& GetMemImgBlendTables();
// Fills the tables now, so that graphics start-up pays for them rather than
// the first draw. Returns 0.
int BuildMemImgBlendTables();

// Blend-graph mask value -> opacity 0..255, for one border parameter and range.
struct BlendGraphBorderTable {
    uint8_t Opacity[256];
};

// The border table of a parameter and range (each clamped to 0..255): a ramp
// of slope 256 / (range + 1) that slides toward brighter mask values as the
// parameter grows.
constexpr BlendGraphBorderTable BuildBlendGraphBorderTable(int borderParam, int borderRange) {
    const int p = borderParam < 0 ? 0 : borderParam > 255 ? 255 : borderParam;
    const int b = (borderRange < 0 ? 0 : borderRange > 255 ? 255 : borderRange) + 1;
    const int a = p * (65536 / b + 256) / 256;
    BlendGraphBorderTable table{};
    for (int i = 0; i < 256; ++i) {
        const int v = i * 256 / b + 256 - a;
        table.Opacity[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return table;
}
