// Clipping of a 3D triangle against the far plane z = 1 and the near plane
// z = 0, in homogeneous coordinates.
#pragma once

#include "softrender/triangle3d/triangle3d.h"

// How many of the three vertices lie in front of z = 0 or beyond z = 1 (a z
// that is not a number counts as inside).
int CountVerticesOutsideDepthRange(const MemImgVertex vertices[3]);

// The most vertices a clipped triangle can have: five when each plane adds
// one; six when a negative w makes the second cut cross the polygon four
// times.
inline constexpr int kTri3DMaxClippedVertices = 6;

// Cuts the triangle with the far plane, then with the near plane, and writes
// the convex polygon left over, projected again, to out. Returns its vertex
// count, or 0 when fewer than three vertices are left. New vertices take u,
// v and colours interpolated by the same fraction as their position.
int ClipTriangle3DToDepthRange(const MemImgVertex vertices[3], MemImgVertex out[kTri3DMaxClippedVertices]);
