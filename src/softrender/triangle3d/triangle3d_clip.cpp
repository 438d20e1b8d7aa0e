#include "softrender/triangle3d/triangle3d_clip.h"

#include <cstdint>

#include "system/services/math.h"

namespace {

// A work polygon holds its vertices in homogeneous form (x, y and z times w,
// w in the rhw field) and one more slot for the closing copy of its first.
constexpr int kSlots = kTri3DMaxClippedVertices + 2;

// A colour byte of a new vertex: from the end s toward the end e by t, in
// 256ths.
uint8_t LerpColour(uint8_t s, uint8_t e, float t) {
    const int t255 = FloatToInt(t * 255.0f) & 0xFF;
    return uint8_t((int(s) * 256 + (int(e) - int(s)) * t255) >> 8);
}

MemImgVertex Interpolate(const MemImgVertex& from, const MemImgVertex& to, float t) {
    MemImgVertex n;
    n.x = from.x + t * (to.x - from.x);
    n.y = from.y + t * (to.y - from.y);
    n.z = from.z + t * (to.z - from.z);
    n.rhw = from.rhw + t * (to.rhw - from.rhw);
    n.u = from.u + t * (to.u - from.u);
    n.v = from.v + t * (to.v - from.v);
    n.b = LerpColour(from.b, to.b, t);
    n.g = LerpColour(from.g, to.g, t);
    n.r = LerpColour(from.r, to.r, t);
    n.a = LerpColour(from.a, to.a, t);
    return n;
}

// Far plane z = w: the fraction from the inside vertex is taken in the same
// homogeneous form the position is interpolated in, so the cut lands on the
// plane whatever the two ends' w. (Taken in projected depth it would land
// there only for equal w, and each piece would need cutting again.)
bool OutsideFar(const MemImgVertex& p) { return p.z > p.rhw; }
MemImgVertex CutFar(const MemImgVertex& in, const MemImgVertex& out) {
    const float di = in.rhw - in.z, dout = out.rhw - out.z;
    return Interpolate(in, out, di / (di - dout));
}

// Near plane: measured from the outside vertex; the new vertex lies exactly
// on z = 0.
bool OutsideNear(const MemImgVertex& p) { return p.z < 0.0f; }
MemImgVertex CutNear(const MemImgVertex& in, const MemImgVertex& out) {
    MemImgVertex n = Interpolate(out, in, -out.z / (in.z - out.z));
    n.z = 0.0f;
    return n;
}

// One pass over the closed polygon in[0..count] (in[count] repeats in[0]).
template <class Outside, class Cut>
int ClipPass(MemImgVertex* in, int count, MemImgVertex* out, Outside outside, Cut cut) {
    in[count] = in[0];
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const MemImgVertex &a = in[i], &b = in[i + 1];
        const bool aIn = !outside(a), bIn = !outside(b);
        if (aIn) out[n++] = a;
        if (aIn != bIn) out[n++] = aIn ? cut(a, b) : cut(b, a);
    }
    return n;
}

}  // namespace

int CountVerticesOutsideDepthRange(const MemImgVertex v[3]) {
    int n = 0;
    for (int i = 0; i < 3; ++i) n += (v[i].z < 0.0f) + (v[i].z > 1.0f);
    return n;
}

int ClipTriangle3DToDepthRange(const MemImgVertex v[3], MemImgVertex out[kTri3DMaxClippedVertices]) {
    MemImgVertex first[kSlots], second[kSlots];
    for (int i = 0; i < 3; ++i) {
        MemImgVertex h = v[i];
        h.rhw = 1.0f / v[i].rhw;
        h.x *= h.rhw;
        h.y *= h.rhw;
        h.z *= h.rhw;
        first[i] = h;
    }
    int n = ClipPass(first, 3, second, OutsideFar, CutFar);
    n = ClipPass(second, n, first, OutsideNear, CutNear);
    // Both tests agree with the count of outside vertices unless a w is
    // negative; then fewer than three may be left, and nothing is drawn.
    if (n < 3) return 0;
    for (int i = 0; i < n; ++i) {
        MemImgVertex p = first[i];
        p.rhw = 1.0f / p.rhw;
        p.x *= p.rhw;
        p.y *= p.rhw;
        p.z *= p.rhw;
        out[i] = p;
    }
    return n;
}
