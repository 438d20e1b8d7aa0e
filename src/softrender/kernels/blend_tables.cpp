#include "softrender/kernels/blend_tables.h"

namespace {

void FillBlendTables(MemImgBlendTables& t) {
    for (int n = 0; n < 256; ++n) {
        for (int j = 0; j <= 510; ++j) {
            t.BlendDiffTable[n][j] = n * (j - 255) / 255;  // C++ division truncates toward zero
        }
    }
    for (int n = 0; n < 256; ++n) {
        for (int i = 0; i < 256; ++i) {
            t.BlendMulTable[n][i] = n * i / 255;
        }
    }
    for (int j = 0; j < 64; ++j) {
        for (int n = 0; n < 64; ++n) {
            for (int k = 0; k < 64; ++k) {
                t.BlendLerp6Table[j][n][k] = static_cast<uint8_t>((n * j + k * (63 - j)) / 63);
            }
        }
    }
}

// Filled in place by its constructor: the megabyte of tables never passes
// through the stack.
struct BuiltBlendTables : MemImgBlendTables {
    BuiltBlendTables() : MemImgBlendTables{} { FillBlendTables(*this); }
};

}  // namespace

const MemImgBlendTables& GetMemImgBlendTables() {
    // A function-local static is initialised exactly once; threads that
    // arrive meanwhile wait for the constructor to finish.
    static const BuiltBlendTables tables;
    return tables;
}

int BuildMemImgBlendTables() {
    GetMemImgBlendTables();
    return 0;
}
