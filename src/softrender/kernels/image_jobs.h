// What the image draws hand to their loops: everything a draw fixes before
// its first pixel, so that a loop reads nothing else.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "softrender/draw/memimg.h"
#include "softrender/kernels/blend_kernel.h"
#include "softrender/kernels/pixel_vector_form.h"

// The unscaled draw of the clipped rectangle.
struct BlitJob {
    uint8_t* dst;  // first drawn destination pixel
    ptrdiff_t dstPitch;
    const uint8_t* src;  // the source pixel drawn there
    ptrdiff_t srcPitch;
    const uint8_t* graph;  // the blend-graph byte under it; null without blend graph
    ptrdiff_t graphPitch;
    const uint8_t* palette;
    int width, height;
    uint32_t transColor;
    BlendKernel::BlendSetup k;
    const MemImgBase* source;  // decides the source kind
    bool white;                // the brightness is white
    bool trans;                // the transparency flag is non-zero
    const uint8_t* runCode;    // the source's run code when the draw walks it, else null
    size_t runCodeSize;
    PixelVectorForm vectors;  // the loops' vector form
};

// The source index shown by each drawn column (or row) of a stretched draw,
// one after another, counted from the source's start edge, by the
// accumulator rules: a step that leaves the accumulator above zero keeps the
// source index; otherwise the index advances until the accumulator is above
// zero (general stepping) or not below zero (tight stepping).
class SourceStepper {
public:
    // offset: drawn positions skipped from the unclipped start edge.
    SourceStepper(uint32_t ratio, int offset, bool tight, int sourceExtent, bool mirrored)
        : ratio_(ratio), extent_(sourceExtent), tight_(tight), mirrored_(mirrored) {
        const uint32_t scaled = static_cast<uint32_t>(offset) << 16;
        index_ = static_cast<int32_t>(scaled / ratio);
        acc_ = static_cast<int32_t>(ratio - scaled % ratio);
    }
    int32_t Next() {
        const int32_t clamped = std::min(index_, extent_ - 1);
        acc_ -= 0x10000;
        if (acc_ <= 0) {
            do {
                ++index_;
                acc_ += static_cast<int32_t>(ratio_);
            } while (tight_ ? acc_ < 0 : acc_ <= 0);
        }
        return mirrored_ ? extent_ - 1 - clamped : clamped;
    }

private:
    uint32_t ratio_;
    int32_t extent_;
    bool tight_, mirrored_;
    int32_t index_, acc_;
};

// One stripe of columns of a stretched draw, every row of the clipped
// rectangle.
struct StretchJob {
    uint8_t* dst;  // destination pixel of the stripe's first column, first row
    ptrdiff_t dstPitch;
    const uint8_t* src;  // source pixel (0, 0)
    ptrdiff_t srcPitch;
    const uint8_t* graph;  // blend-graph byte (0, 0); null without blend graph
    ptrdiff_t graphPitch;
    const uint8_t* palette;
    int width, height;           // of the stripe
    const int32_t* columns;      // source column of each drawn column
    const int32_t* columnBytes;  // its byte offset in a source row
    SourceStepper rows;          // source rows from the first drawn row on
    uint32_t transColor;
    BlendKernel::BlendSetup k;
    const MemImgBase* source;  // decides the source kind
    bool white;                // the brightness is white
    bool trans;                // the transparency flag is non-zero
    PixelVectorForm vectors;   // the loops' vector form
};
