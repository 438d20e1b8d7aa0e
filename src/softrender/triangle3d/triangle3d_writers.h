// The 3D triangles' pixel writers, reached by the settings of a draw. The
// writers of each blend mode are compiled in a file of their own
// (triangle3d_mode_<name>.cpp), so the modes build in parallel; the draw sees
// only this declaration.
#pragma once

#include "softrender/kernels/blend_kernel.h"

struct Triangle3DJob;

// Draws pixels x .. x + count - 1 of row y of a triangle.
using Triangle3DRowFn = void (*)(const Triangle3DJob& job, int y, int x, int count);

enum class Triangle3DShading { Bright, Vertex };
enum class Triangle3DDepth { None, Test, TestWrite };

// The settings that pick a writer.
struct Triangle3DWriterChoice {
    bool depth16;  // R5G6B5 destination, else X8R8G8B8
    Triangle3DShading shading;
    bool palette;  // palette texture
    bool alpha;    // direct texture with alpha
    bool graph;    // a blend graph is given
    bool white;    // the brightness is white (brightness shading only)
    bool trans;    // the transparency flag is set
    Triangle3DDepth depth;
};

template <int Mode>
struct Triangle3DWriters {
    static Triangle3DRowFn Select(const Triangle3DWriterChoice& choice);
};

// Each instantiated once, in its mode file.
extern template struct Triangle3DWriters<BlendKernel::kCopy>;
extern template struct Triangle3DWriters<BlendKernel::kBlend>;
extern template struct Triangle3DWriters<BlendKernel::kAdd>;
extern template struct Triangle3DWriters<BlendKernel::kSub>;
extern template struct Triangle3DWriters<BlendKernel::kMultiply>;
extern template struct Triangle3DWriters<BlendKernel::kInvBlend>;
extern template struct Triangle3DWriters<BlendKernel::kProduct>;
