// Y'CbCr frames to pixels: the BT.601 look-up tables, the conversion to
// B, G, R, 255 pixels and the copies into the YUV surface formats.
#pragma once

#include <cstdint>

#include "platform/kernel/win32.h"
#include "softrender/kernels/pixel_vector_form.h"

// Fixed point with 14 fraction bits: each step is its coefficient x 16384
// with the fraction dropped. Any channel sum / 16384 lies in -276..534, well
// inside the clamp table.
struct YuvToRgbTablesState {
    std::uint8_t ClampStore[1280];  // index i + 512 for i in -512..767
    std::int32_t VToR[256];
    std::int32_t UToG[256];
    std::int32_t VToG[256];
    std::int32_t UToB[256];
    std::int32_t Y[256];
    const std::uint8_t* Clamp() const { return ClampStore + 512; }
};
extern YuvToRgbTablesState YuvToRgbTables;

// Engine start-up fills the tables once, before any movie opens. Returns 0.
int BuildYuvToRgbTables();

// One frame's three planes as the decoder delivered them.
struct YuvPlanes {
    const std::uint8_t* Y;
    const std::uint8_t* U;  // Cb
    const std::uint8_t* V;  // Cr
    int YWidth, YHeight, YStride;
    int UVWidth, UVHeight, UVStride;
};

// Chroma halved in both directions.
bool IsYuv420(const YuvPlanes& planes);

// Writes min(width, YWidth) x min(height, YHeight) pixels B, G, R, 255, rows
// one pitch apart. 4:2:0 frames take the integer path through the tables;
// other layouts the single-precision path, each pixel taking the chroma
// sample that covers it.
void ConvertYuvToBgra(const YuvPlanes& planes, std::uint8_t* dest, int pitch, int width, int height);
void ConvertYuv420ToBgra(const YuvPlanes& planes, std::uint8_t* dest, int pitch, int width, int height);
void ConvertYuvToBgraFloat(const YuvPlanes& planes, std::uint8_t* dest, int pitch, int width, int height);

// The integer path's vector form: converts the first pixels of a row pair
// (upper and lower luma rows sharing the chroma rows u and v; the lower row
// only when lowerOut is set) in whole vector steps, with exactly the tables'
// results, and returns how many it converted (even, at most width); the
// caller converts the rest. It reads no luma beyond width and no chroma
// beyond width / 2.
using Yuv420RowsFn = int (*)(const std::uint8_t* upper, const std::uint8_t* lower, const std::uint8_t* u,
                             const std::uint8_t* v, std::uint8_t* upperOut, std::uint8_t* lowerOut,
                             int width);
// The form's rows; null for the scalar form (ConvertYuv420ToBgra uses the
// form the software renderer uses now, pixel_vector_form.h).
Yuv420RowsFn Yuv420VectorRows(PixelVectorForm form);

// Copies a 4:2:0 frame into locked YUV surface memory of the code (YV12: Y,
// then V, then U at half the pitch; YUY2 and UYVY: two bytes a pixel). Other
// frames and codes write nothing. The surface must hold YWidth x YHeight.
void CopyYuvToSurface(const YuvPlanes& planes, DWORD fourCC, std::uint8_t* dest, int pitch);
